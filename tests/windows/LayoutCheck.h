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
// Texts wider than the label, button, group box title or grid header that shows them.
QStringList textFaults(QWidget* window);
// Fails the test when the frame lies outside the area (global coordinates) or a button is out of reach.
void expectWhole(QWidget* window, const QRect& frame, const QRect& area, const QString& name);
// Cells of the first rows narrower than their text, in the grids and lists that show them; and, while the
// window still has room to grow (roomToGrow), columns or entries that run past their list's right edge.
QStringList viewFaults(QWidget* window, bool roomToGrow);
void expectTextsWhole(QWidget* window, const QString& name, bool roomToGrow = false);
// Widgets in another font family than the program's, and a window icon other than the program's.
QStringList lookFaults(QWidget* window);

// The two screens of screens_main: a 1366x768 laptop screen (primary) and a 1920x1080 one beside it.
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
