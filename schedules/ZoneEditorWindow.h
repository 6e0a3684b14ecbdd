#pragma once

#include "ZoneTables.h"

#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;
class PeriodRows;

// The editor of stored zones (or pass times): pick a number, edit its rows, save. FrmTimeZone adds a
// machine pane; FrmTimeZoneV72 and FrmTimeZoneV95 are this editor on their own tables.
class ZoneEditorWindow : public QWidget {
    Q_OBJECT
public:
    ZoneEditorWindow(const ZoneTableSpec& zoneTable, const QString& heading, const QString& listCaption,
                     QWidget* parent = nullptr);

    QLabel* lblHeading;
    QRadioButton* Option1;
    QRadioButton* Option2;
    QLabel* lblTimeMessage;
    QGroupBox* fraEdit;
    QComboBox* CbotimeZone;
    QPushButton* cmdSave;
    QPushButton* CmdExit;
    PeriodRows* rows;

    bool stored() const { return m_stored; }

    void Form_Load();
    void CbotimeZone_Click();
    void cmdSave_Click();
    void cmdExit_Click();

protected:
    void closeWindow();
    QVBoxLayout* rootLayout() const { return m_root; }
    const ZoneTableSpec& zoneTable() const { return m_zoneTable; }

private:
    const ZoneTableSpec& m_zoneTable;
    QVBoxLayout* m_root;
    bool m_stored = false;
};

class FrmTimeZoneV72 : public ZoneEditorWindow {
    Q_OBJECT
public:
    explicit FrmTimeZoneV72(QWidget* parent = nullptr);
};

class FrmTimeZoneV95 : public ZoneEditorWindow {
    Q_OBJECT
public:
    explicit FrmTimeZoneV95(QWidget* parent = nullptr);
};
