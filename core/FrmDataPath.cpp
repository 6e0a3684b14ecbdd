/*
 * A PathWindow over getpath, filled by Form_Load as it is built.
 */
#include "FrmDataPath.h"

FrmDataPath::FrmDataPath(QWidget* parent) : PathWindow("Set Data Path", "SetDataPath", &getpath, parent) {
    Form_Load();
}
