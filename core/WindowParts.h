#pragma once

#include <QList>
#include <QString>

#include "WindowBusy.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QWidget;

// Small pieces the windows are built from.
namespace WindowParts {

template <typename T> T* named(T* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}
QLineEdit* shownField(QWidget* parent, const char* name);
QLineEdit* editField(QWidget* parent, const char* name, int maxLength = 32767);
// An editable list takes typed text without adding it to the list.
QComboBox* comboField(QWidget* parent, const char* name, bool editable);
QPushButton* button(QWidget* parent, const char* name, const QString& caption);
QLabel* messageLabel(QWidget* parent, const char* name, const QString& text);
// The lines a device window's message line shows; a longer message scrolls inside its box.
constexpr int kMessageLines = 3;
// The box a word-wrapped label is laid out in (lay out the box, not the label): `lines` of its text, a longer
// one scrolled to inside, so that the window never grows for it and keeps its buttons in view. Where the
// window is wider than the room shown for it (it scrolls sideways), the text wraps within the part shown.
QWidget* linesBox(QLabel* label, int lines);
QLabel* heading(QWidget* parent, const QString& text);
// In bold, at the given size in points where one is given.
QLabel* heading(QWidget* parent, const char* name, const QString& text, qreal points = 0);
// The window's buttons side by side, centred.
QHBoxLayout* centredRow(const QList<QPushButton*>& buttons);
// Replaces the list's columns; widths in twips.
void setColumns(QTreeWidget* list, const QStringList& headers, const QList<int>& twips);
int twipsToPixels(int twips);
QList<int> twipsToPixels(const QList<int>& twips);

// Form1 still names the window guard by its old name.
using Busy = ::WindowBusy;

} // namespace WindowParts
