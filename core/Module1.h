#pragma once

#include <QString>

class QKeySequence;
class QMdiSubWindow;
class QWidget;

// Refuses (enable false) or allows again (enable true) closing the window through its title bar while an
// edit is open; the Close item of its MDI frame and Ctrl+F4 are greyed meanwhile. 0 when done or already
// in that state, -1 when there is no window.
int EnableCloseItem(QWidget* window, bool enable);
bool IsCloseGuarded(const QWidget* window);
// Ctrl+F4, which closes the active child window on every platform; the main window binds it itself, as
// the platform's standard Close key is another one on some (Ctrl+W on X11).
QKeySequence CloseWindowKey();
// Marks a new frame's Close item for the guard and leaves Ctrl+F4 to the main window, so that the key
// has one owner; the item keeps the platform's other Close keys.
void PrepareCloseItem(QMdiSubWindow* frame);

// Replies of the "Face-ID" text commands.
bool ReplyIsSuccess(const QString& reply);
QString ReplyReason(const QString& reply);

// The program writes dates and times in its own formats (DateFormats.h) and never changes the
// user's system settings; kept so callers state where the original fixed the formats.
void SetLocaleFormats();
