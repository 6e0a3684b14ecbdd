#pragma once

#include <QMainWindow>
#include <QString>
#include <QVector>

class QGroupBox;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QPushButton;
class QTimer;
class QStatusBar;
class QMenu;
class QAction;

// Portavo's main window: the side panel with its loose buttons and five collapsible panels, the blinking
// "New Alert" label and the MDI client area in which most windows open.
class frmMainMenu : public QMainWindow {
    Q_OBJECT
public:
    explicit frmMainMenu(QWidget* parent = nullptr);
    ~frmMainMenu() override;

    static frmMainMenu* instance();
    QMdiArea* mdiArea() const { return m_mdiArea; }
    // Enables the buttons and menu items whose window is registered.
    void refreshButtons();

    QWidget* Picture1;
    QLabel* Label3;
    QTimer* Timer1;
    QStatusBar* StatusBar1;
    QVector<QLabel*> statusPanels;

    struct Panel {
        QGroupBox* frame;
        QPushButton* header;
        QPushButton* box;
    };
    QVector<Panel> panels; // FrmMaster, FrmHardwareSetup, frmAccess, FrmReports, frmAccessV72

    QMenu* AccessSetup;

    void TogglePanel(int index);
    void Timer1_Timer();
    void Label3_Click();
    void OsenXPButton13_Click();
    // The keys of other MDI programs: Esc leaves the active window (a child window, or a stand-alone one
    // that the main window owns) as its Exit (Close, Cancel) button does, Ctrl+F4 closes the active child
    // window as its frame's Close item does, Ctrl+Tab and Ctrl+Shift+Tab step through the open windows.
    // None of them ends an open entry.
    void EscapeActiveWindow();
    void CloseActiveWindow();
    void NextWindow();
    void PreviousWindow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override; // the title-bar close is the Exit button

private:
    void addMdiKeys();
    void focusActiveWindow();
    QMdiSubWindow* focusedSubWindow() const;
    QPushButton* addOpener(QWidget* parent, const char* objectName, const QString& caption,
                           const QString& window);

    QMdiArea* m_mdiArea;
    QVector<QPushButton*> m_openers;
    QVector<QAction*> m_menuOpeners;
};
