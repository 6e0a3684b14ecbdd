#pragma once

#include <QRect>
#include <QSize>
#include <QStringList>
#include <gtest/gtest.h>

class QScreen;
class QWidget;

// Runs posted events and deferred deletes, as the event loop would between two clicks.
void settle();
// Buttons that lie outside their parent, so out of reach (a scroll area's content excepted).
QStringList reachFaults(QWidget* window);
// Texts wider than the label, button, group box title or grid header that shows them (a label that wraps
// its text: taller than it).
QStringList textFaults(QWidget* window);
// Buttons of a window's frame that lie (in part) under a scroll bar of a scroll area holding them, while the
// frame is smaller across that bar than the room (the client area) it stands in.
QStringList coverFaults(QWidget* frame, const QSize& room);
// Fields (text boxes, drop-downs, lists) of a window's frame that run past the right edge of a scroll area
// holding them, so out of view until the operator scrolls the whole window sideways.
QStringList sideFaults(QWidget* frame);
// Fails the test when the frame lies outside the area (global coordinates) or a button is out of reach.
void expectWhole(QWidget* window, const QRect& frame, const QRect& area, const QString& name);
// Cells of the first rows narrower or lower than their text, in the grids and lists that show them; and
// columns or entries that run past their list's right edge while the window still has room to grow
// (roomToGrow) or while all of them would fit the list at the widths they need. A list of single entries is
// one column.
QStringList viewFaults(QWidget* window, bool roomToGrow);
void expectTextsWhole(QWidget* window, const QString& name, bool roomToGrow = false);
// Widgets in another font family than the program's, and a window icon other than the program's.
QStringList lookFaults(QWidget* window);

// The screens of screens_main: a 1366x768 laptop screen (primary), a 1920x1080 one, a small 1024x768 one
// and the laptop screen at 150 % scaling (910x512 logical pixels).
struct ScreenCase {
    const char* name;
    QSize size;
};
QScreen* screenFor(const ScreenCase& c);
#define ON_BOTH_SCREENS(Suite)                                                                               \
    INSTANTIATE_TEST_SUITE_P(Screens, Suite,                                                                 \
                             ::testing::Values(ScreenCase{"Laptop1366x768", QSize(1366, 768)},               \
                                               ScreenCase{"Desktop1920x1080", QSize(1920, 1080)}),           \
                             [](const auto& info) { return std::string(info.param.name); })
#define ON_EVERY_SCREEN(Suite)                                                                               \
    INSTANTIATE_TEST_SUITE_P(Screens, Suite,                                                                 \
                             ::testing::Values(ScreenCase{"Laptop1366x768", QSize(1366, 768)},               \
                                               ScreenCase{"Desktop1920x1080", QSize(1920, 1080)},            \
                                               ScreenCase{"Small1024x768", QSize(1024, 768)}),               \
                             [](const auto& info) { return std::string(info.param.name); })
