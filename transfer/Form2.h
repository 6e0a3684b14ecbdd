#pragma once

#include "BellSchedule.h"
#include "Form3.h"
#include "Form4.h"
#include "WindowBusy.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTimer;

namespace Pelloria {

class Form1;
class UserTerminal;

// Pelloria's settings window: the device register, the output path and options, the terminal commands,
// the bell table and the personnel transfer. It edits copies of the main window's list and hands them
// back when it closes.
class Form2 : public QWidget {
    Q_OBJECT
public:
    explicit Form2(Form1* main);
    ~Form2() override;

    // Register
    QTableWidget* connectgrid2 = nullptr;
    QLineEdit* cihaz_name = nullptr;
    QLineEdit* makine_no = nullptr;
    QComboBox* baglanti_tip = nullptr;
    QComboBox* com_port = nullptr;
    QComboBox* baudrate = nullptr;
    QLineEdit* ip_text = nullptr;
    QLineEdit* ip_port = nullptr;
    QComboBox* in_out = nullptr;
    QComboBox* cihaz_tipi = nullptr;
    QLineEdit* haberlesme_sifre = nullptr; // the row's communication password, masked
    QPushButton* ekle_but = nullptr;
    QPushButton* cik_but = nullptr;
    QPushButton* duzenle_but = nullptr;
    QTabWidget* SSTab1 = nullptr;
    QPushButton* end_but = nullptr;
    // "Cihaz Ayarları"
    QCheckBox* Check1 = nullptr;
    QCheckBox* Check2 = nullptr;
    QCheckBox* Check3 = nullptr;
    QLineEdit* veri_yol = nullptr;
    QPushButton* veri_yol_but = nullptr;
    QPushButton* connect_but = nullptr;
    QPushButton* per_sil = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QLineEdit* Text1 = nullptr;
    QPushButton* KAPI_TEST = nullptr;
    QPushButton* Yeniden_Baslat = nullptr;
    QPushButton* Button4 = nullptr;
    // "Zil Tablosu"
    std::array<QCheckBox*, BellTable::kBells> chkTime{};
    std::array<QLineEdit*, BellTable::kBells> txtHour{};
    std::array<QLineEdit*, BellTable::kBells> txtMinute{};
    QLineEdit* txtBellCount = nullptr;
    QPushButton* cmdRead = nullptr;
    QPushButton* cmdWrite = nullptr;
    // "Personel Transfer"
    QTableWidget* PC_DATA = nullptr;
    QTableWidget* CIHAZ_DATA = nullptr;
    QPushButton* Button5 = nullptr;
    QPushButton* Button6 = nullptr;
    QPushButton* Button7 = nullptr;
    QPushButton* Button8 = nullptr;
    QPushButton* Button9 = nullptr;
    QPushButton* Button10 = nullptr;
    QPushButton* cih_per_oku = nullptr;
    QPushButton* personel_al_button = nullptr;
    QPushButton* personel_gonder_button = nullptr;
    QCheckBox* Check4 = nullptr;
    QTimer* Timer1 = nullptr;

    bool LinkOpen() const { return m_linkOpen; }
    qint32 MachineNumber() const { return m_machineNumber; }
    bool busy() const { return m_busy; }
    Form3* fingerprintWindow() const { return m_form3; }
    Form4* cardWindow() const { return m_form4; }

    QString cell(int row, int column) const;
    void setCell(int row, int column, const QString& text);
    int selectedRow() const;
    void selectRow(int row);

    void Form_Load();
    void Form_Unload();
    void connectgrid2_Click(int row, int column);
    void ekle_but_Click();
    void duzenle_but_Click();
    void cik_but_Click();
    void veri_yol_but_Click();
    void end_but_Click();

    void ConnectSelectedTerminal();
    void connect_but_Click();
    void Button1_Click();
    void Button2_Click();
    void Button3_Click();
    void KAPI_TEST_Click();
    void Yeniden_Baslat_Click();
    void cmdRead_Click();
    void cmdWrite_Click();
    void ShowBellTable();
    bool ReadBellTableFromScreen();
    void per_sil_Click();
    void Button4_Click();

    void FillPcList();
    void Button5_Click();
    void Button7_Click();
    void Button8_Click();
    void Button9_Click();
    void Button10_Click();
    void PC_DATA_Click(int row, int column);
    void Timer1_Timer();
    void cih_per_oku_Click();
    void personel_al_button_Click();
    void personel_gonder_button_Click();

    BellTable bellTable() const { return m_bells; }
    qint32 bellCount() const { return m_bellCount; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* buildRegister();
    QWidget* buildDeviceTab();
    QWidget* buildBellTab();
    QWidget* buildPersonnelTab();
    // False, after a box naming it, when the text holds a character the settings files cannot hold.
    bool fitsSettingsFile(const QString& text);
    // The same for every editor text.
    bool editorTextsFit();
    // The register row from the edit fields, its status cleared.
    void writeRegisterRow(int row);
    // The frame around every terminal command: the command buttons and the close button off while it
    // runs (the close refused through `m_busy`), the hourglass off after it. `outer()` is false when
    // another command is running: the handler does nothing.
    class Command {
    public:
        explicit Command(Form2& w) : m_guard(w.m_busy, w.m_commandWidgets), m_hourglass(w.m_hourglass) {}
        ~Command() {
            if (outer())
                m_hourglass.restore();
        }
        bool outer() const { return m_guard.outer(); }

    private:
        WindowBusy m_guard;
        WaitCursor& m_hourglass;
    };
    // Connect the selected terminal, disable it and start its user list; the hourglass runs from then on.
    // Empty when a step fails (the terminal enabled again once it was disabled).
    std::optional<UserTerminal> startUserList();
    // The row's status after the terminal refused to be disabled: the command's own failure text, or the
    // failed connect's text, which says why (no link, a refused password...).
    void showDisableRefused(int row, const QString& text = QStringLiteral("Data Hatası"));
    // One user's enrol data into the template and password buffers, asking after each failure whether to
    // try again: Read, Failed when the operator answers No (the buffers keep what they held), Cancelled.
    enum class EnrollRead { Read, Failed, Cancelled };
    EnrollRead getEnrollData(UserTerminal& terminal, int enroll, int eMachine, int backup, int& privilege);
    // A command on FP_CLOCK1: connect, disable (failure text, as showDisableRefused), the command, enable.
    void fpClockCommand(const QString& disableFailure, const std::function<QString()>& command);
    // Asks, after a failed call, whether to go on (answer 1), pass the record over (0) or stop (-1), the
    // terminal enabled while the question is open; true to try again.
    bool enrollFailurePrompt(UserTerminal& terminal, const QString& operation, int& answer);
    void resetTerminalList();
    void importFace();
    void importFingerprint();

    Form1* m_main;
    QPointer<Form3> m_form3;
    QPointer<Form4> m_form4;
    QList<QWidget*> m_commandWidgets;
    bool m_linkOpen = false;
    // The last connect failed, and the row's status says why.
    bool m_connectFailed = false;
    qint32 m_machineNumber = 0;
    bool m_busy = false;
    WaitCursor m_hourglass{false};
    bool m_unloaded = false;
    BellTable m_bells;
    qint32 m_bellCount = 0;
    bool m_allSelected = false;
    QVariant m_templateBuffer;
    qint32 m_passwordValue = 0;
};

} // namespace Pelloria
