#include "EmulatorFixture.h"
#include "Form1.h"
#include "Form2.h"
#include "LayoutCheck.h"
#include "PersonnelDb.h"
#include "ProgramLook.h"
#include "ScreenFit.h"
#include "ScriptedMessages.h"
#include "SettingsFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QFont>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <optional>
#include <ostream>

using namespace Pelloria;

namespace {

class PelloriaLayout : public ::testing::TestWithParam<ScreenCase> {};

// The main window, "Ayarlar" and the two windows it opens, on the screen Pelloria starts on: whole, with
// their texts whole, in the program's font family and with its icon; at the usual font and at one half
// as large again (150 % scaling).
void CheckEveryWindow(QScreen* screen, qreal fontScale) {
    ProgramLook::apply("pelloria");
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * fontScale);
    QApplication::setFont(font);
    QTemporaryDir home;
    qputenv("PELLORIA_HOME", home.path().toUtf8());
    ScriptedMessages messages;
    auto expectOnScreen = [&](QWidget* w) {
        expectWhole(w, w->frameGeometry(), screen->availableGeometry(), w->objectName());
        expectTextsWhole(w, w->objectName());
        for (const QString& fault : lookFaults(w))
            ADD_FAILURE() << w->objectName().toStdString() << ": " << fault.toStdString();
    };

    Form1 pelloria;
    ScreenFit::centreOn(&pelloria, screen); // as the program's main does on its screen
    pelloria.show();
    settle();
    expectOnScreen(&pelloria);
    pelloria.ayar_but_Click();
    Form2* settings = pelloria.settingsWindow();
    if (!settings)
        return ADD_FAILURE() << "no settings window";
    settle();
    // Every tab, the one shown at the opening last: each has its own buttons and texts.
    const int first = settings->SSTab1->currentIndex();
    for (int tab = 1; tab <= settings->SSTab1->count(); ++tab) {
        settings->SSTab1->setCurrentIndex((first + tab) % settings->SSTab1->count());
        settle();
        SCOPED_TRACE(settings->SSTab1->tabText(settings->SSTab1->currentIndex()).toStdString());
        expectOnScreen(settings);
    }
    for (const char* opener : {"Button8", "Button9"}) {
        QTest::mouseClick(settings->findChild<QPushButton*>(opener), Qt::LeftButton);
        settle();
    }
    int opened = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->parentWidget() == settings) {
            expectOnScreen(w);
            ++opened;
        }
    EXPECT_EQ(opened, 2);
    settings->close();
    pelloria.close();
    settle();
    ProgramLook::apply("pelloria");
}

TEST_P(PelloriaLayout, EveryWindowFitsTheScreen) {
    QScreen* screen = screenFor(GetParam());
    ASSERT_TRUE(screen);
    for (qreal scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        CheckEveryWindow(screen, scale);
    }
}

// The transfer's longest row status, after an erase the terminal refused, shows whole in the main window
// as it opens on the screen: the cell holds the text and lies inside the grid's view, without scrolling.
TEST_P(PelloriaLayout, RowStatusAfterARefusedEraseShowsWhole) {
    QScreen* screen = screenFor(GetParam());
    ASSERT_TRUE(screen);
    ProgramLook::apply("pelloria");
    QTemporaryDir home;
    qputenv("PELLORIA_HOME", home.path().toUtf8());
    ScriptedMessages messages;
    EmulatorFixture emu({EmulatorFixture::terminal(Protocol::Family::FP_CLOCK, "fp", 1)});
    ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
    TerminalRow terminal = SettingsFiles::defaultTerminal();
    terminal[TerminalColumn::Sec] = QStringLiteral("OK");
    terminal[TerminalColumn::IpAdres] = emu.address();
    terminal[TerminalColumn::IpPort] = QString::number(emu.port("fp"));
    ASSERT_TRUE(SettingsFiles::saveTerminals(home.path(), {terminal}));
    ASSERT_TRUE(emu.control().addPunches("fp", 2, QDateTime(QDate(2024, 3, 5), QTime(7, 9))));
    ASSERT_TRUE(emu.control().refuse("fp", "ClearGeneralLogData", 1, 4));

    Form1 pelloria;
    ScreenFit::centreOn(&pelloria, screen);
    pelloria.show();
    settle();
    pelloria.Check1->setChecked(true);
    pelloria.veriaktar_but->click();
    settle();
    QTableWidget* grid = pelloria.connectgrid;
    const QModelIndex status = grid->model()->index(0, TerminalColumn::IslemDurumu);
    ASSERT_EQ(status.data().toString(),
              QStringLiteral("2 Veri Aktarıldı, Silme Hatası! Veriler Cihazda Duruyor (Tekrar Aktarılacak)"));
    EXPECT_LE(grid->sizeHintForIndex(status).width(), grid->columnWidth(status.column()))
        << "the text is cut";
    const QRect cell = grid->visualRect(status);
    EXPECT_TRUE(grid->viewport()->rect().contains(cell))
        << "the cell reaches to " << cell.right() << " in a view " << grid->viewport()->width() << " wide";
    expectWhole(&pelloria, pelloria.frameGeometry(), screen->availableGeometry(), pelloria.objectName());
    pelloria.close();
    ProgramLook::apply("pelloria");
}

ON_BOTH_SCREENS(PelloriaLayout);

struct SmallScreenCase {
    const char* name;
    QSize size;
    qreal fontScale;
};
// Pelloria in a folder of its own, with the case's font, on the case's screen.
class PelloriaSmallScreen : public ::testing::TestWithParam<SmallScreenCase> {
protected:
    void SetUp() override {
        screen = screenFor(ScreenCase{GetParam().name, GetParam().size});
        ASSERT_TRUE(screen);
        ProgramLook::apply("pelloria");
        QFont font = QApplication::font();
        font.setPointSizeF(font.pointSizeF() * GetParam().fontScale);
        QApplication::setFont(font);
        qputenv("PELLORIA_HOME", home.path().toUtf8());
    }
    void TearDown() override {
        settle();
        PersonnelDb::close();
        qunsetenv("PELLORIA_HOME");
        ProgramLook::apply("pelloria");
    }

    QScreen* screen = nullptr;
    QTemporaryDir home;
    ScriptedMessages messages;
};

// The settings window can be made as small as the screen leaves room for, a title bar included, and lies
// whole on it.
void expectSettingsFit(Form2* settings, QScreen* screen) {
    const QSize titleBar(16, 40); // as ScreenFit keeps free for a window not yet framed
    const QSize least = settings->minimumSizeHint() + titleBar;
    const QSize room = screen->availableGeometry().size();
    EXPECT_TRUE(least.width() <= room.width() && least.height() <= room.height())
        << "the settings window needs " << least.width() << "x" << least.height() << " of " << room.width()
        << "x" << room.height();
    expectWhole(settings, settings->frameGeometry(), screen->availableGeometry(), settings->objectName());
}

// On a small screen, and on the laptop screen at 150 % (its font half as large again, or the whole desktop
// scaled: 910x512 logical pixels), each row's status starts in view under its heading, left-aligned, in a
// column no wider than the grid shows; a status longer than its column shows whole in its tooltip. The
// settings window can be made as small as the screen leaves room for, a title bar included.
TEST_P(PelloriaSmallScreen, RowStatusesStartInViewAndSettingsFit) {

    Form1 pelloria;
    ScreenFit::centreOn(&pelloria, screen);
    pelloria.show();
    settle();
    const QStringList statuses{
        QStringLiteral("Bağlantı yok"), QStringLiteral("Haberleşme Şifresi Hatalı"),
        QStringLiteral("120000 Veri Aktarıldı, Silme Hatası! Veriler Cihazda Duruyor (Tekrar Aktarılacak)")};
    pelloria.setRowCount(int(statuses.size()));
    for (int r = 0; r < statuses.size(); ++r)
        pelloria.setCell(r, TerminalColumn::IslemDurumu, statuses.at(r));
    settle();
    QTableWidget* grid = pelloria.connectgrid;
    const QHeaderView* header = grid->horizontalHeader();
    const int column = TerminalColumn::IslemDurumu;
    const int start = header->sectionViewportPosition(column);
    const int width = header->sectionSize(column);
    EXPECT_GE(start, 0);
    EXPECT_LE(start + width, grid->viewport()->width())
        << "the status column runs from " << start << " to " << start + width << " in a view "
        << grid->viewport()->width() << " wide";
    for (int r = 0; r < statuses.size(); ++r) {
        SCOPED_TRACE(statuses.at(r).toStdString());
        const QModelIndex status = grid->model()->index(r, column);
        EXPECT_TRUE(status.data(Qt::TextAlignmentRole).toInt() & Qt::AlignLeft);
        if (grid->sizeHintForIndex(status).width() > width) {
            EXPECT_EQ(status.data(Qt::ToolTipRole).toString(), statuses.at(r));
        }
    }
    EXPECT_LE(grid->sizeHintForIndex(grid->model()->index(0, column)).width(), width)
        << "not even \"Bağlantı yok\" shows whole";
    expectWhole(&pelloria, pelloria.frameGeometry(), screen->availableGeometry(), pelloria.objectName());

    pelloria.ayar_but_Click();
    Form2* settings = pelloria.settingsWindow();
    ASSERT_TRUE(settings);
    settle();
    expectSettingsFit(settings, screen);
    settings->close();
    pelloria.close();
}

// Where a cell's text lies in its grid's view, placed in the cell as its alignment places it; empty when
// the cell is narrower than the text.
QRect textSpan(const QTableWidget* grid, const QModelIndex& index) {
    const QRect cell = grid->visualRect(index);
    const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
    const int need = grid->fontMetrics().horizontalAdvance(index.data().toString()) + 2 * margin;
    if (need > cell.width())
        return {};
    const auto alignment =
        Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt()) & Qt::AlignHorizontal_Mask;
    return QStyle::alignedRect(grid->layoutDirection(), alignment | Qt::AlignVCenter,
                               QSize(need, cell.height()), cell);
}

class PelloriaSettingsSmallScreen : public PelloriaSmallScreen {
protected:
    // Pelloria shown on the case's screen, and its settings window opened from it.
    Form2* openSettings(Form1& pelloria) {
        ScreenFit::centreOn(&pelloria, screen);
        pelloria.show();
        settle();
        pelloria.ayar_but_Click();
        settle();
        return pelloria.settingsWindow();
    }
};

// The settings window fits the screen, also a small one with a font half as large again; after one long
// outcome, the outcomes of a personnel send that stops at its first terminal ("Bağlantı yok", and
// "Gönderilmedi" for the marked row after it) show whole in its grid, where the operator had scrolled it to
// watch them.
TEST_P(PelloriaSettingsSmallScreen, FitsAndItsOutcomesStayInViewAfterALongOne) {
    TerminalRow unreachable = SettingsFiles::defaultTerminal();
    unreachable[TerminalColumn::IpAdres] = QStringLiteral("127.0.0.1");
    unreachable[TerminalColumn::IpPort] = QStringLiteral("1");
    ASSERT_TRUE(SettingsFiles::saveTerminals(home.path(), {unreachable, unreachable}));
    EnrollRow card;
    card.eMachineNumber = 1;
    card.enrollNumber = 7;
    card.fingerNumber = 11;
    card.password = 4444;
    ASSERT_TRUE(PersonnelDb::replaceAll({card}));

    Form1 pelloria;
    Form2* settings = openSettings(pelloria);
    ASSERT_TRUE(settings);
    expectSettingsFit(settings, screen);
    QTableWidget* grid = settings->connectgrid2;
    const int status = TerminalColumn::SettingsColumn(TerminalColumn::IslemDurumu);
    settings->setCell(
        0, status,
        QStringLiteral("Yönetici ERR (Okunan Kayıt: 1, Yetkisi Kaldırılan: 1) Liste Eksik Okundu!"));
    settle();
    grid->scrollTo(grid->model()->index(0, status));
    settings->PC_DATA_Click(0, 5);
    settings->connectgrid2_Click(0, status + 1);
    settings->connectgrid2_Click(1, status + 1);
    settings->personel_gonder_button->click();
    settle();
    for (const auto& [row, text] : {std::pair{0, "Bağlantı yok"}, std::pair{1, "Gönderilmedi"}}) {
        SCOPED_TRACE(text);
        const QModelIndex index = grid->model()->index(row, status);
        ASSERT_EQ(index.data().toString(), QString::fromUtf8(text));
        const QRect span = textSpan(grid, index);
        EXPECT_FALSE(span.isEmpty()) << "the text is cut";
        EXPECT_TRUE(grid->viewport()->rect().contains(span))
            << "the text lies from " << span.left() << " to " << span.right() << " in a view "
            << grid->viewport()->width() << " wide";
    }
    settings->close();
    pelloria.close();
}

// Where each of the page's buttons lies on the screen, and how far the page is scrolled.
struct PagePlace {
    int scrolled;
    QList<QPoint> buttons;
    bool operator==(const PagePlace&) const = default;
};
std::ostream& operator<<(std::ostream& out, const PagePlace& p) {
    out << "scrolled " << p.scrolled << ", buttons at";
    for (const QPoint& b : p.buttons)
        out << " (" << b.x() << "," << b.y() << ")";
    return out;
}

// Where the screen leaves the device page less room than it needs, it scrolls. A command started there
// disables its button; the page and its buttons keep their places while it runs and after it, so that a
// second click lands on the button the first did, never on YÖNETİCİ SİL, whose question Enter answers No.
TEST_P(PelloriaSettingsSmallScreen, TheDevicePageKeepsItsPlaceWhileACommandRuns) {
    EmulatorFixture emu({EmulatorFixture::terminal(Protocol::Family::FP_CLOCK, "fp", 1)});
    ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
    TerminalRow terminal = SettingsFiles::defaultTerminal();
    terminal[TerminalColumn::IpAdres] = emu.address();
    terminal[TerminalColumn::IpPort] = QString::number(emu.port("fp"));
    ASSERT_TRUE(SettingsFiles::saveTerminals(home.path(), {terminal}));

    Form1 pelloria;
    Form2* settings = openSettings(pelloria);
    ASSERT_TRUE(settings);
    settings->SSTab1->setCurrentIndex(0);
    // As small as it can be made, as on a desktop whose panels and title bars leave it less room.
    settings->resize(settings->width(), settings->minimumSizeHint().height());
    settings->activateWindow();
    settle();
    auto* area = qobject_cast<QScrollArea*>(settings->SSTab1->currentWidget());
    ASSERT_TRUE(area);
    ASSERT_GT(area->verticalScrollBar()->maximum(), 0) << "the page does not scroll";
    const QList<QPushButton*> buttons = area->widget()->findChildren<QPushButton*>();
    const auto place = [&] {
        PagePlace p{area->verticalScrollBar()->value(), {}};
        for (const QPushButton* b : buttons)
            p.buttons << b->mapToGlobal(QPoint(0, 0));
        return p;
    };
    const struct {
        QPushButton* button;
        const char* status; // the row's status after the command; none: as it was
    } cases[] = {
        {settings->connect_but, "Bağlantı var"},
        {settings->Button2, "Tarih/Saat Okundu"},
        {settings->per_sil, nullptr}, // answered No
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button->text().toStdString());
        const PagePlace before = place();
        const int statusColumn = TerminalColumn::SettingsColumn(TerminalColumn::IslemDurumu);
        const QString status = c.status ? QString::fromUtf8(c.status) : settings->cell(0, statusColumn);
        int seenRunning = 0;
        std::optional<PagePlace> moved; // the first place seen other than before, while the command ran
        const auto look = [&] {
            if (c.button->isEnabled())
                return;
            ++seenRunning;
            if (!moved && place() != before)
                moved = place();
        };
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, look);
        watch.start(0);
        messages.clear();
        messages.whileShown = [&](const ScriptedMessages::Box&) { look(); };
        QTest::mouseClick(c.button, Qt::LeftButton);
        watch.stop();
        messages.whileShown = nullptr;
        settle();
        EXPECT_GT(seenRunning, 0) << "never seen while the command ran";
        EXPECT_EQ(moved.value_or(before), before) << "while the command ran";
        EXPECT_EQ(place(), before) << "after the command";
        EXPECT_EQ(settings->cell(0, statusColumn), status);
        for (const ScriptedMessages::Box& box : std::as_const(messages.boxes))
            EXPECT_EQ(box.defaultAnswer, MsgAnswer::No) << box.text.toStdString();
    }
    settings->close();
    pelloria.close();
}

const auto screenName = [](const auto& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(Screens, PelloriaSmallScreen,
                         ::testing::Values(SmallScreenCase{"Small1024x768", QSize(1024, 768), 1.0},
                                           SmallScreenCase{"Laptop1366x768Font150", QSize(1366, 768), 1.5},
                                           SmallScreenCase{"Laptop1366x768Scaled150", QSize(910, 512), 1.0}),
                         screenName);
INSTANTIATE_TEST_SUITE_P(Screens, PelloriaSettingsSmallScreen,
                         ::testing::Values(SmallScreenCase{"Small1024x768", QSize(1024, 768), 1.0},
                                           SmallScreenCase{"Small1024x768Font150", QSize(1024, 768), 1.5},
                                           SmallScreenCase{"Laptop1366x768Font150", QSize(1366, 768), 1.5},
                                           SmallScreenCase{"Laptop1366x768Scaled150", QSize(910, 512), 1.0}),
                         screenName);

} // namespace
