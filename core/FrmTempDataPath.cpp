/*
 * The same PathWindow over getTemppath, filled by Form_Load on construction.
 */
#include "FrmTempDataPath.h"

FrmTempDataPath::FrmTempDataPath(QWidget* parent)
    : PathWindow("Set Temp Data Path", "SetTempDataPath", &getTemppath, parent) {
    Form_Load();
}
