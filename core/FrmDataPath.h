#pragma once

#include "PathWindow.h"

// Sets the data folder: the folder of the day data files and the user status lists.
class FrmDataPath : public PathWindow {
    Q_OBJECT
public:
    explicit FrmDataPath(QWidget* parent = nullptr);
};
