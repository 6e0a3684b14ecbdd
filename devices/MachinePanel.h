#pragma once

#include "DeviceLink.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The machine pane of every device window: the registered machines, the picked machine's fields, the
// connect options (where the window has them), the Connect button, the serial and the message line. It
// owns the window's device link. The window places cmdConnect among its own buttons.
class MachinePanel : public QWidget {
    Q_OBJECT
public:
    enum class Arrangement {
        Form, // a caption beside each field, one field a line
        Row   // the fields side by side under their headings
    };
    struct Options {
        DeviceLink::SbxpcInstance sbxpc = DeviceLink::SbxpcInstance::Own;
        bool connectOptions = false;    // NetConnect / P2S Connect / USB Connect (and the hidden Com)
        bool ownMessageLine = true;     // false: the window gives its own (setMessageLine)
        bool adoptSharedOnPick = false; // a pick takes over a shared link left open to that machine
        Arrangement arrangement = Arrangement::Form;
    };

    explicit MachinePanel(const Options& options, QWidget* parent = nullptr);

    QComboBox* cbomachine;
    QLineEdit* txtIP;
    QLineEdit* txtPort;
    QLineEdit* txtpassword;
    QLineEdit* txtmctype;
    QLineEdit* txtcomportno;
    QLabel* lblMessage = nullptr; // the pane's own message line, when it has one
    QLabel* lblSerial;
    QPushButton* cmdConnect;
    QRadioButton* optNetconncet = nullptr;
    QRadioButton* OptP2S = nullptr;
    QRadioButton* chkusb = nullptr;
    QRadioButton* optCom = nullptr; // hidden

    DeviceLink& link() { return m_link; }
    QList<QLineEdit*> boxes() const;
    QLabel* captionOf(QWidget* field) const { return m_captions.value(field); }
    void hideField(QWidget* field); // the field and its caption

    // Where the link's messages go from now on (the window's own label; null drops them).
    void setMessageLine(QLabel* line);
    QLabel* messageLine() const { return m_messageLine; }
    // A pick's database error goes to this line instead of an error box.
    void setPickErrorLine(QLabel* line) { m_pickErrorLine = line; }

    // Empties the pane's own message line, lists the machines and picks the first.
    void loadMachines();
    // The machine pick: the machine's fields, and its connect mode when the window has the options.
    // False when nothing was picked (no such machine, or the register could not be read).
    bool pick();
    // The Connect button: the chosen connect option goes to the link, then connect or disconnect.
    DeviceLink::Outcome toggle();
    // The same for a window that serves the given machine types; other types do nothing.
    DeviceLink::Outcome toggle(const QStringList& acceptedTypes);
    // Before a device operation: a shared link another window left open to this machine serves here too.
    void adoptShared();
    // Whether the operation got the link; when refused, says why on the given line (another window's
    // operation holds the shared control, another workstation or this one's former session the machine).
    static bool claim(const DeviceLink::Operation& op, QLabel* line);
    // The Connect button as one operation: refused, with the busy message on the line, while another
    // window's operation holds the shared control.
    void toggleUnlessBusy(const QStringList& acceptedTypes, QLabel* line);
    void setMessage(const QString& text);
    // The Connect caption and the serial, as the link last reported them.
    void showLinkState();

signals:
    void picked(); // after a pick filled the fields: the window's own steps for the machine

private:
    void showConnectMode(ConnectMode mode);
    ConnectMode chosenConnectMode() const;

    DeviceLink m_link;
    bool m_adoptOnPick;
    QLabel* m_messageLine = nullptr;
    QLabel* m_pickErrorLine = nullptr;
    QHash<QWidget*, QLabel*> m_captions;
};
