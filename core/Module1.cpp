#include "Module1.h"

#include <QCloseEvent>
#include <QEvent>
#include <QObject>
#include <QWidget>

namespace {

const char* kGuardName = "closeGuard";

class CloseGuard : public QObject {
public:
    explicit CloseGuard(QObject* parent) : QObject(parent) { setObjectName(kGuardName); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Close) {
            event->ignore();
            return true;
        }
        return false;
    }
};

CloseGuard* guardOf(const QWidget* window) {
    return window->findChild<CloseGuard*>(kGuardName, Qt::FindDirectChildrenOnly);
}

} // namespace

int EnableCloseItem(QWidget* window, bool enable) {
    if (!window)
        return -1;
    CloseGuard* guard = guardOf(window);
    if (enable) {
        if (guard) {
            window->removeEventFilter(guard);
            delete guard;
        }
    } else if (!guard) {
        window->installEventFilter(new CloseGuard(window));
    }
    return 0;
}

bool IsCloseGuarded(const QWidget* window) {
    return window && guardOf(window);
}

bool ReplyIsSuccess(const QString& reply) {
    return reply.left(100).contains(QStringLiteral("success"), Qt::CaseSensitive);
}

QString ReplyReason(const QString& reply) {
    const QString key = QStringLiteral("reason=");
    const int at = reply.indexOf(key, 0, Qt::CaseSensitive);
    if (at < 0)
        return QStringLiteral("unknown reasons");
    const int start = at + key.size();
    const int end = reply.indexOf(')', start);
    return end < 0 ? QString() : reply.mid(start, end - start);
}

void SetLocaleFormats() {}
