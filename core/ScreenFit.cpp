#include "ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace ScreenFit {

QScreen* screenOf(const QWidget* window) {
    QScreen* s = window ? window->screen() : nullptr;
    return s ? s : QGuiApplication::primaryScreen();
}

void centreOn(QWidget* window, QScreen* screen) {
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!window || !screen)
        return;
    const QRect area = screen->availableGeometry();
    // The frame is known once the window has one; before that, a title bar's worth is kept free.
    const bool framed = window->testAttribute(Qt::WA_WState_Created) && window->isVisible();
    const QSize frame = framed ? window->frameGeometry().size() - window->size() : QSize(16, 40);
    const QSize room = area.size() - frame;
    // A window not sized by its maker takes the size its layout asks for, as a first show would.
    const QSize wanted = window->testAttribute(Qt::WA_Resized) ? window->size() : window->sizeHint();
    window->resize(wanted.expandedTo(window->minimumSizeHint()).boundedTo(room));
    const QSize outer = window->size() + frame;
    window->move(area.left() + qMax(0, (area.width() - outer.width()) / 2),
                 area.top() + qMax(0, (area.height() - outer.height()) / 2));
}

} // namespace ScreenFit
