/*
 * Routes every box and dialog through a replaceable seam whose default implementation drives Qt's
 * QMessageBox, QInputDialog and QFileDialog. A file-local QtMessageSeam instance is the seam until
 * install swaps in another; current hands out whichever is installed. MsgBox and MsgAsk are the
 * shorthand path. They append the held note, when one is set and gives text, and choose the first
 * button's answer when no default is given. They then pass everything to current().box. The enum
 * mappings translate the program's icon, button and answer values into Qt's.
 */
#include "MessageSeam.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace {

// Gives the Qt button that carries an answer, for setDefaultButton; the NoButton return covers a
// value that none of the cases name.
QMessageBox::StandardButton standardButton(MsgAnswer answer) {
    switch (answer) {
    case MsgAnswer::Ok:
        return QMessageBox::Ok;
    case MsgAnswer::Cancel:
        return QMessageBox::Cancel;
    case MsgAnswer::Yes:
        return QMessageBox::Yes;
    case MsgAnswer::No:
        return QMessageBox::No;
    case MsgAnswer::Retry:
        return QMessageBox::Retry;
    }
    return QMessageBox::NoButton;
}

// The answer of a box's first button.
MsgAnswer firstAnswer(MsgButtons buttons) {
    switch (buttons) {
    case MsgButtons::Ok:
    case MsgButtons::OkCancel:
        return MsgAnswer::Ok;
    case MsgButtons::YesNo:
    case MsgButtons::YesNoCancel:
        return MsgAnswer::Yes;
    case MsgButtons::RetryCancel:
        return MsgAnswer::Retry;
    }
    return MsgAnswer::Ok;
}

class QtMessageSeam : public MessageSeam {
public:
    MsgAnswer box(QWidget* parent, const QString& title, const QString& text, MsgIcon icon,
                  MsgButtons buttons, MsgAnswer defaultAnswer) override {
        // A null parent falls back to the active window, so the box opens over whatever the
        // operator is working in; activeWindow can itself be null, which gives a top-level box.
        QMessageBox mb(parent ? parent : QApplication::activeWindow());
        mb.setWindowTitle(title);
        mb.setText(text);
        switch (icon) {
        case MsgIcon::None:
            mb.setIcon(QMessageBox::NoIcon);
            break;
        case MsgIcon::Information:
            mb.setIcon(QMessageBox::Information);
            break;
        case MsgIcon::Question:
            mb.setIcon(QMessageBox::Question);
            break;
        case MsgIcon::Exclamation:
            // Exclamation has no Qt icon of that name, so Qt's Warning icon stands in for it.
            mb.setIcon(QMessageBox::Warning);
            break;
        case MsgIcon::Critical:
            mb.setIcon(QMessageBox::Critical);
            break;
        }
        switch (buttons) {
        case MsgButtons::Ok:
            mb.setStandardButtons(QMessageBox::Ok);
            break;
        case MsgButtons::OkCancel:
            mb.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case MsgButtons::YesNo:
            mb.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        case MsgButtons::YesNoCancel:
            mb.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
        case MsgButtons::RetryCancel:
            mb.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
            break;
        }
        // Enter triggers this button, so callers pass an answer that matches one of the buttons
        // set just above.
        mb.setDefaultButton(standardButton(defaultAnswer));
        switch (mb.exec()) {
        case QMessageBox::Yes:
            return MsgAnswer::Yes;
        case QMessageBox::No:
            return MsgAnswer::No;
        case QMessageBox::Cancel:
            return MsgAnswer::Cancel;
        case QMessageBox::Retry:
            return MsgAnswer::Retry;
        default:
            return buttons == MsgButtons::Ok ? MsgAnswer::Ok : MsgAnswer::Cancel;
        }
    }

    bool inputText(QWidget* parent, const QString& title, const QString& prompt, QString& value,
                   bool masked) override {
        // ok stays false when the dialog is cancelled, and value is written back only on
        // acceptance, so a cancel leaves the caller's text as it was; masked switches the line
        // edit to Password echo.
        bool ok = false;
        const QString text = QInputDialog::getText(
            parent, title, prompt, masked ? QLineEdit::Password : QLineEdit::Normal, value, &ok);
        if (ok)
            value = text;
        return ok;
    }

    QString openFileName(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filter) override {
        // QFileDialog gives an empty string on cancel, which is the empty text that callers test
        // for.
        return QFileDialog::getOpenFileName(parent, caption, dir, filter);
    }

    QString saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filter) override {
        return QFileDialog::getSaveFileName(parent, caption, dir, filter);
    }

    QString existingDirectory(QWidget* parent, const QString& caption, const QString& dir) override {
        return QFileDialog::getExistingDirectory(parent, caption, dir);
    }
};

// The Qt seam lives for the whole program, and g_seam points at it until install replaces it;
// install only stores the pointer it gets.
QtMessageSeam g_qtSeam;
MessageSeam* g_seam = &g_qtSeam;
// Empty until setHeldNote is called; MsgAsk checks it and calls it each time a box opens.
std::function<QString()> g_heldNote;

} // namespace

MessageSeam& MessageSeam::current() {
    return *g_seam;
}

void MessageSeam::install(MessageSeam* seam) {
    // A null argument puts back the built-in Qt seam, so a test can restore it without keeping a
    // pointer to it.
    g_seam = seam ? seam : &g_qtSeam;
}

void MessageSeam::setHeldNote(std::function<QString()> note) {
    // Passing an empty function clears the note, because MsgAsk tests the function before calling
    // it.
    g_heldNote = std::move(note);
}

QString ProgramTitle() {
    return QStringLiteral("Portavo");
}

void MsgBox(const QString& text, MsgIcon icon, const QString& title, QWidget* parent) {
    // An information box is a question with only Ok, and its answer is dropped.
    MsgAsk(text, MsgButtons::Ok, icon, title, parent);
}

MsgAnswer MsgAsk(const QString& text, MsgButtons buttons, MsgIcon icon, const QString& title, QWidget* parent,
                 std::optional<MsgAnswer> defaultAnswer) {
    // The note is read at the moment the box opens, so it tells what is held then. An empty note
    // leaves the text alone; otherwise the note follows after a blank line. For example, "Saved."
    // with note "N" becomes "Saved.\n\nN".
    const QString held = g_heldNote ? g_heldNote() : QString();
    return MessageSeam::current().box(parent, title,
                                      held.isEmpty() ? text : text + QStringLiteral("\n\n") + held, icon,
                                      buttons, defaultAnswer.value_or(firstAnswer(buttons)));
}
