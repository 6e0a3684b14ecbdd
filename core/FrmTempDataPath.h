#pragma once

#include "PathWindow.h"

// Sets the temp data folder: the folder of the log backup files that the data download writes.
class FrmTempDataPath : public PathWindow {
    Q_OBJECT
public:
    explicit FrmTempDataPath(QWidget* parent = nullptr);
};
