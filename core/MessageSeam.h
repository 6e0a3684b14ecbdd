#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

enum class MsgIcon { None, Information, Question, Exclamation, Critical };
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class MsgAnswer { Ok, Cancel, Yes, No, Retry };

// Every message box, question, input box and file or folder dialog of the program goes through this seam,
// so tests can record the boxes and script the answers.
class MessageSeam {
public:
    virtual ~MessageSeam() = default;

    // `defaultAnswer`, one of the buttons' answers, is what Enter gives.
    virtual MsgAnswer box(QWidget* parent, const QString& title, const QString& text, MsgIcon icon,
                          MsgButtons buttons, MsgAnswer defaultAnswer) = 0;
    // Returns false when the operator cancels.
    virtual bool inputText(QWidget* parent, const QString& title, const QString& prompt, QString& value,
                           bool masked) = 0;
    // Empty text when the operator cancels.
    virtual QString openFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter) = 0;
    virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter) = 0;
    virtual QString existingDirectory(QWidget* parent, const QString& caption, const QString& dir) = 0;

    static MessageSeam& current();
    // Installs another seam (tests); nullptr restores the Qt one. The caller keeps ownership.
    static void install(MessageSeam* seam);
    // What a box holds while it is open, said at its end: a box opened inside a device call's wait holds
    // that call, and the terminal its operation disabled, until it is closed. Empty when it holds nothing.
    static void setHeldNote(std::function<QString()> note);
};

// The program's title, used by boxes that have no title of their own.
QString ProgramTitle();

// Shorthands for the common boxes. A question's default answer is its first button's (Yes, Ok, Retry)
// unless given: an irreversible question defaults to the answer that changes nothing.
void MsgBox(const QString& text, MsgIcon icon = MsgIcon::None, const QString& title = ProgramTitle(),
            QWidget* parent = nullptr);
MsgAnswer MsgAsk(const QString& text, MsgButtons buttons = MsgButtons::YesNo,
                 MsgIcon icon = MsgIcon::Question, const QString& title = ProgramTitle(),
                 QWidget* parent = nullptr, std::optional<MsgAnswer> defaultAnswer = std::nullopt);
