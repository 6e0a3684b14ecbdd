#include "LayoutCheck.h"
#include "TestSite.h"
#include "WindowRegistry.h"
#include "frmMainMenu.h"

#include <QAbstractButton>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

namespace {

class PortavoLayout : public ::testing::TestWithParam<ScreenCase> {
protected:
    void SetUp() override {
        screen = screenFor(GetParam());
        ASSERT_TRUE(screen);
        main = site.mainWindow();
        main->setGeometry(screen->availableGeometry());
        main->showMaximized();
        settle();
    }
    void TearDown() override {
        WindowRegistry::closeAll();
        settle();
    }

    // A child window's frame must lie in the client area, a top-level window on the main window's screen.
    void expectWindowWhole(QWidget* w, const QString& name) {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(WindowRegistry::frameOf(w))) {
            QWidget* viewport = main->mdiArea()->viewport();
            expectWhole(w, QRect(sub->mapToGlobal(QPoint(0, 0)), sub->size()),
                        QRect(viewport->mapToGlobal(QPoint(0, 0)), viewport->size()), name);
        } else {
            expectWhole(w, w->frameGeometry(), screen->availableGeometry(), name);
        }
    }

    TestSite site;
    QScreen* screen = nullptr;
    frmMainMenu* main = nullptr;
};

TEST_P(PortavoLayout, EveryWindowFitsTheScreen) {
    expectWhole(main, main->frameGeometry(), screen->geometry(), "frmMainMenu");
    for (const QString& name : WindowRegistry::names()) {
        QWidget* w = WindowRegistry::open(name);
        ASSERT_TRUE(w) << name.toStdString();
        settle();
        expectWindowWhole(w, name);
        WindowRegistry::closeAll();
        settle();
    }
}

ON_BOTH_SCREENS(PortavoLayout);

// Every child window's own Exit (or Close) button closes its MDI frame with it.
TEST(WindowFrames, ExitButtonLeavesNoEmptyFrame) {
    TestSite site;
    frmMainMenu* main = site.mainWindow();
    main->showMaximized();
    QStringList withoutExit;
    for (const QString& name : WindowRegistry::names()) {
        QWidget* w = WindowRegistry::open(name);
        settle();
        QAbstractButton* exit = WindowRegistry::exitButtonOf(w);
        if (WindowRegistry::frameOf(w) != w && !exit)
            withoutExit << name;
        if (WindowRegistry::frameOf(w) != w && exit) {
            QTest::mouseClick(exit, Qt::LeftButton);
            settle();
            EXPECT_FALSE(WindowRegistry::find(name)) << name.toStdString();
            EXPECT_TRUE(main->mdiArea()->subWindowList().isEmpty())
                << name.toStdString() << " left its frame";
        }
        WindowRegistry::closeAll();
        settle();
    }
    EXPECT_EQ(withoutExit, QStringList()) << "child windows without an Exit button";
}

} // namespace

namespace {

// A window that no longer fits a smaller main window can still be scrolled to whole.
TEST(WindowFrames, ClientAreaScrollsToWindowsBeyondIt) {
    TestSite site;
    frmMainMenu* main = site.mainWindow();
    main->showMaximized();
    QWidget* w = WindowRegistry::open("frmEmpMst");
    settle();
    QMdiArea* area = main->mdiArea();
    main->showNormal();
    main->resize(500, 300);
    settle();
    QWidget* frame = WindowRegistry::frameOf(w);
    ASSERT_GT(frame->width(), area->viewport()->width());
    EXPECT_GE(area->horizontalScrollBar()->maximum(), frame->width() - area->viewport()->width());
    EXPECT_GE(area->verticalScrollBar()->maximum(), frame->height() - area->viewport()->height());
}

} // namespace
