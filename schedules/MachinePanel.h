#pragma once

#include "DeviceLink.h"

#include <QStringList>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The machine pane of the schedule windows: the registered machines, the picked machine's fields, the
// message line, the Connect button and (FP_CLOCK windows) the connect options. It owns the window's
// device link.
class MachinePanel : public QWidget {
    Q_OBJECT
public:
    MachinePanel(DeviceLink::SbxpcInstance sbxpc, bool connectOptions, QWidget* parent = nullptr);

    QComboBox* cbomachine;
    QLineEdit* txtIP;
    QLineEdit* txtPort;
    QLineEdit* txtpassword;
    QLineEdit* txtmctype;
    QLineEdit* txtcomportno;
    QLabel* lblMessage;
    QLabel* lblSerial;
    QPushButton* cmdConnect;
    QRadioButton* optNetconncet = nullptr;
    QRadioButton* OptP2S = nullptr;
    QRadioButton* chkusb = nullptr;
    QRadioButton* optCom = nullptr; // hidden

    DeviceLink& link() { return m_link; }

    // Empties the message line, lists the machines and picks the first.
    void loadMachines();
    // The machine pick: the machine's fields, and its connect mode when the window has the options.
    void pick();
    // The Connect button for a window that serves the given machine types; other types do nothing.
    DeviceLink::Outcome toggle(const QStringList& acceptedTypes);
    // Before a device operation: a shared link another window left open to this machine serves here too.
    void adoptShared();
    void setMessage(const QString& text);

private:
    void showLinkState();

    DeviceLink m_link;
};
