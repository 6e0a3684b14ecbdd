#pragma once

#include <QList>
#include <QPointer>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QWidget;

// Small pieces the fingerprint windows share.
namespace WindowParts {

template <typename T> T* named(T* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}
QLineEdit* shownField(QWidget* parent, const char* name);
QPushButton* button(QWidget* parent, const char* name, const QString& caption);
QLabel* messageLabel(QWidget* parent, const char* name, const QString& text);
QLabel* heading(QWidget* parent, const QString& text);
// Replaces the list's columns; widths in twips.
void setColumns(QTreeWidget* list, const QStringList& headers, const QList<int>& twips);
int twipsToPixels(int twips);

// While a device or database operation runs, the window's operation buttons are disabled; they come back
// as they were when it ends. `running` tells the window (and its close) that work is under way.
class Busy {
public:
    Busy(bool& running, const QList<QWidget*>& widgets);
    ~Busy();
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    bool& m_running;
    QList<std::pair<QPointer<QWidget>, bool>> m_states;
};

// The hourglass, restored however the work ends.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    void restore();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool m_on = true;
};

} // namespace WindowParts
