#pragma once

#include "DataSettings.h"

#include <QWidget>

class QLabel;
class QPushButton;

// A window that sets one folder setting (the data folder or the temp data folder): the current folder,
// a folder chosen with Select, and SetPath, which stores it in the setting's one-row table.
class PathWindow : public QWidget {
    Q_OBJECT
public:
    QLabel* lblHeading;
    QLabel* lblpath;
    QLabel* lblfoldername;
    QPushButton* CmdFolder;
    QPushButton* cmdSave;
    QPushButton* CmdClose;
    QLabel* lblpath1; // hidden: the stored path, empty when the table has no row

    void Form_Load();
    void CmdFolder_Click();
    void cmdSave_Click();
    void CmdClose_Click();

protected:
    PathWindow(const QString& heading, const QString& table, SettingPath (*reader)(), QWidget* parent);

private:
    QString m_table;
    SettingPath (*m_reader)();
};
