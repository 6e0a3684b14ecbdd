#include "WindowRegistry.h"
#include "frmMainMenu.h"

#include <QHash>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QWidget>

namespace WindowRegistry {

namespace {

struct Entry {
    Factory factory;
    Kind kind;
    QPointer<QWidget> window;
};

QHash<QString, Entry>& entries() {
    static QHash<QString, Entry> e;
    return e;
}

void centreInClientArea(QMdiSubWindow* sub, QMdiArea* area) {
    const QSize inner = area->viewport()->size();
    const QSize own = sub->size();
    sub->move(qMax(0, (inner.width() - own.width()) / 2), qMax(0, (inner.height() - own.height()) / 2));
}

void bringToFront(QWidget* w) {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget())) {
        sub->showNormal();
        sub->mdiArea()->setActiveSubWindow(sub);
    } else {
        w->show();
        w->raise();
        w->activateWindow();
    }
}

} // namespace

void add(const QString& name, Factory factory, Kind kind) {
    entries().insert(name, Entry{std::move(factory), kind, {}});
}

bool has(const QString& name) {
    return entries().contains(name);
}

QWidget* find(const QString& name) {
    auto it = entries().find(name);
    return it == entries().end() ? nullptr : it->window.data();
}

QWidget* open(const QString& name) {
    auto it = entries().find(name);
    if (it == entries().end())
        return nullptr;
    if (QWidget* w = it->window.data()) {
        bringToFront(w);
        return w;
    }
    QWidget* w = it->factory();
    w->setObjectName(name);
    w->setAttribute(Qt::WA_DeleteOnClose);
    it->window = w;
    frmMainMenu* main = frmMainMenu::instance();
    if (it->kind == Kind::Child && main) {
        QMdiSubWindow* sub = main->mdiArea()->addSubWindow(w);
        sub->adjustSize();
        centreInClientArea(sub, main->mdiArea());
    }
    bringToFront(w);
    return w;
}

void closeAll() {
    for (auto& e : entries()) {
        if (QWidget* w = e.window.data()) {
            QWidget* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
            delete (sub ? sub : w);
        }
    }
}

} // namespace WindowRegistry
