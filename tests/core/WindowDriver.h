#pragma once

// Drives windows of the tests through their controls by name.

#include "TestSite.h"
#include "WindowRegistry.h"
#include "frmMainMenu.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

// A site whose main window is shown, so windows inside it take mouse clicks.
class WindowTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (!IsSkipped())
            site().mainWindow()->show();
    }
};

template <typename T> T* control(QWidget* window, const char* name) {
    T* c = window->findChild<T*>(name);
    EXPECT_TRUE(c) << "no control " << name;
    return c;
}

inline QPushButton* buttonOf(QWidget* window, const char* name) {
    return control<QPushButton>(window, name);
}

inline void click(QWidget* window, const char* name) {
    QTest::mouseClick(buttonOf(window, name), Qt::LeftButton);
}

inline void type(QWidget* window, const char* name, const QString& text) {
    control<QLineEdit>(window, name)->setText(text);
}

inline void clickRow(QTableWidget* grid, int row, int column = 0) {
    const QRect cell = grid->visualRect(grid->model()->index(row, column));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
}

inline QString cell(const QTableWidget* grid, int row, int column) {
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

// True when the window named is no longer open once pending deletes ran.
inline bool closedWindow(const QString& name) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return WindowRegistry::find(name) == nullptr;
}
