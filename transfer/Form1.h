#pragma once

#include "SettingsFiles.h"
#include "TerminalControls.h"
#include "WindowBusy.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace Pelloria {

class Form2;

// Pelloria's main window: the terminal list, the log transfer and the program's two device controls.
class Form1 : public QWidget {
    Q_OBJECT
public:
    explicit Form1(QWidget* parent = nullptr);
    ~Form1() override;

    QTableWidget* connectgrid = nullptr;
    QPlainTextEdit* Text5 = nullptr;
    QPushButton* veriaktar_but = nullptr;
    QPushButton* ayar_but = nullptr;
    QPushButton* END_BUT = nullptr;
    // Never shown: the operator edits them in the settings window.
    QLineEdit* veri_yol = nullptr;
    QCheckBox* Check1 = nullptr;
    QCheckBox* Check2 = nullptr;
    QCheckBox* Check3 = nullptr;
    QLineEdit* openflag = nullptr;

    TerminalControls& controls() { return m_controls; }
    bool linkFlag() const { return m_linkFlag; }
    bool transferRunning() const { return m_running; }
    Form2* settingsWindow() const;
    QString folder() const { return m_folder; }
    // The most records one terminal hands over in a run (120000); the rest stay on it.
    void setRecordLimit(qint64 records) { m_recordLimit = records; }

    QString cell(int row, int column) const;
    void setCell(int row, int column, const QString& text);
    QList<TerminalRow> terminalRows() const;
    void setRowCount(int rows);
    // Appends lines to the transfer list.
    void appendToList(const QString& lines);

    void Form_Load();
    void Form_Unload();
    void ayar_but_Click();
    void connectgrid_Click(int row, int column);
    void END_BUT_Click();
    void veriaktar_but_Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void transferRow(int row);
    // The status column takes the room the other columns leave; the window opens wide enough for the
    // longest status a transfer writes (a screen too small bounds it).
    void fitStatusColumn();

    TerminalControls m_controls;
    QPointer<Form2> m_settings;
    QString m_folder;
    bool m_linkFlag = false;
    bool m_running = false;
    WaitCursor m_hourglass{false};
    bool m_unloaded = false;
    bool m_keepRegisterFile = false;
    qint64 m_recordLimit = 120000;
};

} // namespace Pelloria
