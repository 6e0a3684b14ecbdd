#include "AppError.h"
#include "CuttingRelay.h"
#include "ReportFixtures.h"
#include "ReportLayout.h"
#include "ReportRenderer.h"
#include "ReportSources.h"
#include "ServerWatch.h"

#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

class ReportRenderTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (!IsSkipped())
            ReportLayouts::deliverMissing();
    }
};

int CountPdfPages(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QString bytes = QString::fromLatin1(f.readAll());
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?!s)"));
    int n = 0;
    for (auto it = page.globalMatch(bytes); it.hasNext(); it.next())
        ++n;
    return n;
}

TEST_P(ReportRenderTest, EveryDeliveredLayoutReadsAndRunsOnAnEmptyDatabase) {
    const QStringList names = ReportLayouts::deliveredNames();
    EXPECT_EQ(names.size(), 12);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        ReportJob job({name, {}, {}});
        ASSERT_NO_THROW(job.open());
        EXPECT_EQ(job.rowCount(), 0);
        const QStringList pages = job.pageTexts();
        ASSERT_EQ(pages.size(), 1); // an empty report is one page of headings
        EXPECT_TRUE(pages[0].contains("Page 1"));
    }
}

TEST_P(ReportRenderTest, LongReportPaginatesToPdfAndHeadingsCarryTheParameters) {
    for (int i = 0; i < 150; ++i)
        AddPunch(QString("%1").arg(i, 8, 10, QChar('0')), QDate(2024, 5, 1), "08:00:00", "1");
    ReportJob job({"EntryExitAttendance.rpt",
                   {ReportSelection::oneDay("RealSvr.EDate", QDate(2024, 5, 1))},
                   {{"AttendanceDate", "01/05/2024"}, {"group", "<ALL>"}, {"Category", "O'Neil - x"}}});
    job.open();
    EXPECT_EQ(job.rowCount(), 150);
    const QStringList pages = job.pageTexts();
    ASSERT_GT(pages.size(), 1);
    EXPECT_TRUE(pages[0].contains("Date : 01/05/2024"));
    EXPECT_TRUE(pages[0].contains("Department : O'Neil - x    Group : <ALL>"));
    EXPECT_TRUE(pages.last().contains("00000149\t"));
    EXPECT_TRUE(pages.last().contains(QString("Page %1").arg(pages.size())));
    int rows = 0;
    for (const QString& p : pages)
        rows += int(p.count("\t08:00:00\t"));
    EXPECT_EQ(rows, 150);

    QTemporaryDir dir;
    const QString pdf = QDir(dir.path()).filePath("report.pdf");
    EXPECT_EQ(job.exportPdf(pdf), pages.size());
    EXPECT_EQ(CountPdfPages(pdf), pages.size());
}

// A page that goes on with the day of the page before opens with that day's line: no punch stands on a
// page without its day.
TEST_P(ReportRenderTest, APageGoingOnWithAGroupOpensWithItsLine) {
    for (int i = 0; i < 150; ++i)
        AddPunch(QString("%1").arg(i, 8, 10, QChar('0')), QDate(2024, 5, 1), "08:00:00", "1");
    AddPunch("00000001", QDate(2024, 5, 2), "09:00:00", "1");
    ReportJob job({"DailyAttendance.rpt",
                   {ReportSelection::dateRange("RealSvr.EDate", QDate(2024, 5, 1), QDate(2024, 5, 2))},
                   {}});
    job.open();
    const QStringList pages = job.pageTexts();
    ASSERT_GE(pages.size(), 2);
    for (const QString& page : pages) {
        const QStringList lines = page.split('\n');
        const auto headings = std::find_if(lines.begin(), lines.end(),
                                           [](const QString& l) { return l.startsWith("Card No\t"); });
        ASSERT_NE(headings, lines.end());
        ASSERT_NE(headings + 1, lines.end());
        EXPECT_TRUE(headings[1] == "01/05/2024" || headings[1] == "02/05/2024") << page.toStdString();
    }
}

// The print dialog's page range is honoured: pages outside it are not printed.
TEST_P(ReportRenderTest, PrintingAPageRangePrintsThosePagesOnly) {
    for (int i = 0; i < 150; ++i)
        AddPunch(QString("%1").arg(i, 8, 10, QChar('0')), QDate(2024, 5, 1), "08:00:00", "1");
    ReportJob job({"EntryExitAttendance.rpt", {}, {}});
    job.open();
    const int pages = int(job.pageTexts().size());
    ASSERT_GE(pages, 3);
    struct Case {
        int from, to, printed;
    };
    const Case cases[] = {{0, 0, pages}, {2, 3, 2}, {2, 2, 1}, {pages, pages + 5, 1}};
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << "-" << c.to);
        const QString pdf = QDir(dir.path()).filePath(QString("range%1-%2.pdf").arg(c.from).arg(c.to));
        {
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            if (c.from > 0) {
                printer.setPrintRange(QPrinter::PageRange);
                printer.setFromTo(c.from, c.to);
            }
            EXPECT_EQ(job.paint(&printer), c.printed);
        }
        EXPECT_EQ(CountPdfPages(pdf), c.printed);
    }
}

// A report printed on the paper chosen in the print dialog is laid out for that paper, in the layout's
// orientation: A4 pages on Letter paper would lose their last rows.
TEST_P(ReportRenderTest, PrintingKeepsThePaperOfThePrinter) {
    struct Case {
        const char* layout;
        QSize points; // of the pages printed
    };
    const Case cases[] = {{"EntryExitAttendance.rpt", {612, 792}}, {"UserStatusDetails.rpt", {792, 612}}};
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        ReportJob job({c.layout, {}, {}});
        job.open();
        const QString pdf = QDir(dir.path()).filePath(QString(c.layout) + ".pdf");
        {
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            printer.setPageSize(QPageSize(QPageSize::Letter));
            job.paint(&printer);
        }
        QFile f(pdf);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        static const QRegularExpression box(R"(/MediaBox \[0 0 ([0-9.]+) ([0-9.]+)\])");
        const auto m = box.match(QString::fromLatin1(f.readAll()));
        ASSERT_TRUE(m.hasMatch());
        EXPECT_EQ(QSize(qRound(m.captured(1).toDouble()), qRound(m.captured(2).toDouble())), c.points);
    }
}

// A PDF that the disk cannot take whole (full, or over its quota) is an error, not a saved file.
TEST_P(ReportRenderTest, APdfTheDiskCannotTakeWholeIsNotReportedSaved) {
    for (int i = 0; i < 150; ++i)
        AddPunch(QString("%1").arg(i, 8, 10, QChar('0')), QDate(2024, 5, 1), "08:00:00", "1");
    ReportJob job({"EntryExitAttendance.rpt", {}, {}});
    job.open();
    QTemporaryDir dir;
    const QString pdf = QDir(dir.path()).filePath("report.pdf");
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto signalBefore = signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 4000; // bytes: the file ends part way through the first page
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    try {
        job.exportPdf(pdf);
    } catch (const AppError& e) {
        error = e.description;
    }
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, signalBefore);
    EXPECT_TRUE(error.contains(pdf)) << error.toStdString();
    EXPECT_FALSE(QFile::exists(pdf)) << "a cut-off file is left behind";
}

// Long door and employee names are drawn whole, smaller or on two lines of a taller row, never cut.
TEST_P(ReportRenderTest, LongDoorAndEmployeeNamesAreShownWhole) {
    const QString door = "North Warehouse Loading Dock Gate Number Two (Night Shift)";
    const QString name = "Maximilian Alexander Fitzgerald-Worthington the Third";
    AddDepartment("D1", "Sales");
    AddEmployee({"00000001", name, "D1", 1, "A", QDate(2024, 1, 1), QDate(2025, 1, 1), QDate(2024, 1, 1)});
    AddMachine("1", door);
    AddPunch("00000001", QDate(2024, 5, 1), "08:00:00", "1");
    AddPunch("00000001", QDate(2024, 5, 1), "17:00:00", "1");
    ReportJob job({"DailyAttendance.rpt", {ReportSelection::oneDay("RealSvr.EDate", QDate(2024, 5, 1))}, {}});
    job.open();
    int seen = 0;
    qreal lastTop = -1;
    job.paginate(ReportJob::a4(false), [&](const ReportPage& page) {
        for (const ReportPage::Item& item : page.items) {
            if (item.text != door && item.text != name)
                continue;
            ++seen;
            const FittedText fitted = fitText(item, QFont());
            EXPECT_EQ(fitted.text, item.text);
            EXPECT_GE(fitted.size, 6);
            if (item.text == door) { // the next row starts below this one's wrapped lines
                EXPECT_GE(item.rect.top(), lastTop);
                lastTop = item.rect.bottom();
            }
        }
    });
    EXPECT_EQ(seen, 4);
    const ReportPage::Item narrow{QRectF(0, 0, 40, 12), door, Qt::AlignLeft | Qt::AlignVCenter, false, 9};
    EXPECT_TRUE(fitText(narrow, QFont()).text.endsWith(QChar(0x2026))) << "beyond two lines it is cut";
}

// Neighbouring columns never run together: a right-aligned heading ("Group") and the left-aligned one after
// it ("Status") keep a space between their texts, in every delivered layout.
TEST_P(ReportRenderTest, NeighbouringHeadingsKeepASpaceBetweenThem) {
    constexpr qreal kLeastGap = 4; // points
    for (const QString& name : ReportLayouts::deliveredNames()) {
        SCOPED_TRACE(name.toStdString());
        const ReportLayout layout = ReportLayout::load(ReportLayouts::pathOf(name));
        QStringList headings;
        for (const ReportColumn& c : layout.columns)
            headings << c.heading;
        ReportJob job({name, {}, {}});
        job.open();
        QList<std::pair<qreal, qreal>> spans; // left and right of each heading's drawn text
        job.paginate(ReportJob::a4(layout.landscape), [&](const ReportPage& page) {
            for (const ReportPage::Item& item : page.items) {
                if (!item.bold || !headings.contains(item.text) || item.size >= 14)
                    continue;
                const FittedText fitted = fitText(item, QFont());
                QFont font;
                font.setPixelSize(fitted.size);
                font.setBold(true);
                const qreal width = QFontMetricsF(font).horizontalAdvance(fitted.text);
                const qreal left =
                    (fitted.flags & Qt::AlignRight) ? fitted.box.right() - width : fitted.box.left();
                spans << std::make_pair(left, left + width);
            }
        });
        ASSERT_EQ(spans.size(), headings.size());
        std::sort(spans.begin(), spans.end());
        for (qsizetype i = 1; i < spans.size(); ++i)
            EXPECT_GE(spans[i].first - spans[i - 1].second, kLeastGap) << headings.join(", ").toStdString();
    }
}

TEST_P(ReportRenderTest, LayoutsAreCheckedAndTheOperatorsOwnAreKept) {
    const QString path = ReportLayouts::pathOf("Performance.rpt");
    struct Case {
        const char* content;
        const char* message;
    };
    const Case cases[] = {
        {"not json", "is not a report layout"},
        {R"({"source": "nothing", "columns": [{"field": "CardNo"}]})", "names no known data source"},
        {R"({"source": "attendance", "columns": [{"field": "CardNo; DROP TABLE EmpMast"}]})",
         "does not have"},
        {R"({"source": "attendance", "order": ["1"], "columns": [{"field": "CardNo"}]})", "does not have"},
        {R"({"source": "attendance", "columns": []})", "has no columns"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.content);
        f.close();
        ReportJob job({"Performance.rpt", {}, {}});
        try {
            job.open();
            ADD_FAILURE() << "accepted";
        } catch (const AppError& e) {
            EXPECT_TRUE(e.description.contains(c.message)) << e.description.toStdString();
        }
        ReportLayouts::deliverMissing(); // an existing file, even a broken one, is the operator's
        QFile again(path);
        ASSERT_TRUE(again.open(QIODevice::ReadOnly));
        EXPECT_EQ(again.readAll(), QByteArray(c.content));
    }
    QFile::remove(path);
    ReportLayouts::deliverMissing();
    EXPECT_NO_THROW(ReportLayout::load(path));
}

// A report is laid out and printed as its rows are read: its session runs nothing while a page takes its
// time (a slow printer), and the report is not cut off for it, on a server that answers.
TEST_P(ReportRenderTest, AReportPrintedSlowlyIsNotCutOff) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite file has no link";
    CuttingRelay& relay = RelayProgramConnection();
    for (int i = 0; i < 150; ++i)
        AddPunch(QString("%1").arg(i, 8, 10, QChar('0')), QDate(2024, 5, 1), "08:00:00", "1");
    const qint64 session = Database::scalar("SELECT pg_backend_pid()").toLongLong();
    ReportJob job({"EntryExitAttendance.rpt", {}, {}});
    job.open();
    int pages = 0;
    try {
        job.paginate(ReportJob::a4(false), [&](const ReportPage&) {
            // Past the watch's question and the time it gives an answer on its way.
            if (pages++ == 0)
                QThread::msleep(ServerWatch::kAnswerBoundMs + ServerWatch::kIdleSessionMs + 2000);
        });
    } catch (const AppError& e) {
        ADD_FAILURE() << "cut off: " << e.description.toStdString();
    }
    EXPECT_GE(pages, 3);
    EXPECT_EQ(Database::scalar("SELECT pg_backend_pid()").toLongLong(), session) << "opened again";
    EXPECT_EQ(relay.cuts(), 0);
}

PORTAVO_ON_BOTH_ENGINES(ReportRenderTest);

mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// Under the usual umask 022: the layouts put in the program folder are the owner's only, while a report
// exported elsewhere is meant for others and takes the user's usual mode (it was owner-only).
TEST(ReportFiles, LayoutsAreOwnerOnlyAndAPdfExportedElsewhereTakesTheUsersMode) {
    const mode_t usual = ::umask(022);
    const auto restore = qScopeGuard([usual] { ::umask(usual); });
    TestSite site;
    ReportLayouts::deliverMissing();
    EXPECT_EQ(modeOf(site.filePath("Reports")), mode_t(0700));
    for (const QString& name : ReportLayouts::deliveredNames())
        EXPECT_EQ(modeOf(QDir(site.filePath("Reports")).filePath(name)), mode_t(0600)) << name.toStdString();
    EXPECT_EQ(modeOf(site.filePath("config.db")), mode_t(0600));

    ReportJob job({"EntryExitAttendance.rpt", {}, {}});
    job.open();
    QTemporaryDir elsewhere;
    const QString pdf = QDir(elsewhere.path()).filePath("report.pdf");
    ASSERT_EQ(job.exportPdf(pdf), 1);
    EXPECT_EQ(modeOf(pdf), mode_t(0644));
}

} // namespace
