/*
 * Tests the emulator's demo mode with four terminals, a temporary state file, a UDP event port and
 * a 30 ms demo interval. The three non-Face-ID terminals start seeded with 8 names, 8 cards, at
 * least one template and 30 to 60 log rows dated within the past week; the Face-ID terminal starts
 * with no logs. While running, punchesAdded signals carry one punch each, and the newest exported
 * log row is within five seconds of now. A second emulator started on the same state file must
 * keep every log count unchanged.
 */
#include "Emulator.h"

#include <QCborArray>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

using Protocol::Family;

namespace {

TerminalConfig terminal(const QString& name, Family family, const QString& model, int machine) {
    TerminalConfig c;
    c.name = name;
    c.family = family;
    c.model = model;
    c.machineNumber = machine;
    return c;
}

// Sends an Inspect op for one terminal and returns its "state" map.
QCborMap inspect(Emulator& emu, const QString& name) {
    return emu
        .control({{QStringLiteral("op"), QStringLiteral("Inspect")}, {QStringLiteral("terminal"), name}})
        .value(QStringLiteral("state"))
        .toMap();
}

// The terminal's log as USB log lines: machine, enrol, emachine, verify, in/out, door, y, M, d, h, m, s.
QList<QList<int>> logOf(Emulator& emu, const QString& name, const QString& folder) {
    // The log is exported to a file in the given folder and parsed back. The first line is skipped
    // as a header, blank lines are dropped, and each row is split on commas into integers.
    const QString path = folder + QStringLiteral("/") + name + QStringLiteral(".log");
    emu.control({{QStringLiteral("op"), QStringLiteral("ExportUsbLog")},
                 {QStringLiteral("terminal"), name},
                 {QStringLiteral("path"), path}});
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QList<QList<int>> rows;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines.mid(1)) {
        if (line.trimmed().isEmpty())
            continue;
        QList<int> row;
        for (const QByteArray& v : line.trimmed().split(','))
            row.append(v.toInt());
        rows.append(row);
    }
    return rows;
}

QDateTime timeOf(const QList<int>& r) {
    // Columns 6 to 11 hold year, month, day, hour, minute and second.
    return QDateTime(QDate(r[6], r[7], r[8]), QTime(r[9], r[10], r[11]));
}

} // namespace

TEST(EmulatorDemo, FreshTerminalsAreSeededOnceAndPunchLive) {
    QTemporaryDir dir;
    QUdpSocket eventServer; // stands in for the program's host port (FKAttend datagrams)
    ASSERT_TRUE(eventServer.bind(QHostAddress::LocalHost, 0));
    SiteConfig site;
    site.stateFile = dir.filePath(QStringLiteral("state"));
    site.eventPort = eventServer.localPort();
    // A 30 ms interval lets the 12 live punches waited for below arrive well within the 10 s
    // limit.
    site.demoIntervalMs = 30;
    site.terminals = {terminal(QStringLiteral("fk"), Family::FKAttend, QStringLiteral("K27-K28-K29-K280"), 1),
                      terminal(QStringLiteral("sb"), Family::SBXPC, QStringLiteral("Face Terminal"), 2),
                      terminal(QStringLiteral("fp"), Family::FP_CLOCK, QStringLiteral("R3-MX"), 3),
                      terminal(QStringLiteral("hw"), Family::FKAttend, QStringLiteral("Face-ID"), 4)};
    const QStringList seeded{QStringLiteral("fk"), QStringLiteral("sb"), QStringLiteral("fp")};
    const QDateTime started = QDateTime::currentDateTime();
    QHash<QString, qint64> logsAtStop;
    {
        Emulator emu(site);
        QString error;
        ASSERT_TRUE(emu.start(error)) << error.toStdString();
        QSignalSpy live(&emu, &Emulator::punchesAdded);
        for (const QString& name : seeded) {
            SCOPED_TRACE(name.toStdString());
            const QCborMap state = inspect(emu, name);
            EXPECT_EQ(state.value(QStringLiteral("names")).toMap().size(), 8);
            int cards = 0, templates = 0;
            for (const QCborValue& u : state.value(QStringLiteral("users")).toArray()) {
                cards += u.toMap().value(QStringLiteral("b")).toInteger() == 11;
                templates += u.toMap().value(QStringLiteral("words")).toInteger() > 0;
            }
            EXPECT_EQ(cards, 8);
            EXPECT_GE(templates, 1);
            const QList<QList<int>> log = logOf(emu, name, dir.path());
            EXPECT_GE(log.size(), 30);
            EXPECT_LE(log.size(), 60);
            for (const QList<int>& r : log) {
                EXPECT_GE(r[1], 1);
                EXPECT_LE(r[1], 8);
                // One second of slack allows for rows stamped in the same second as started.
                EXPECT_LE(timeOf(r), started.addSecs(1));
                EXPECT_GE(timeOf(r), started.addDays(-7));
            }
        }
        EXPECT_EQ(inspect(emu, QStringLiteral("hw")).value(QStringLiteral("logs")).toInteger(), 0);
        // Seeded history must not raise punchesAdded; only punches made after start count.
        EXPECT_EQ(live.size(), 0) << "the history is not pushed as live events";

        // Live punches: one at a time, "now", and pushed like any other punch.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return live.size() >= 12 && eventServer.hasPendingDatagrams(); }, 10000));
        for (const QList<QVariant>& signal : std::as_const(live)) {
            EXPECT_TRUE(seeded.contains(signal.at(0).toString()));
            // Each live signal names a seeded terminal and carries a count of exactly 1.
            EXPECT_EQ(signal.at(1).toInt(), 1);
        }
        const QString last = live.constLast().at(0).toString();
        const QList<int> newest = logOf(emu, last, dir.path()).constLast();
        EXPECT_LE(qAbs(timeOf(newest).secsTo(QDateTime::currentDateTime())), 5);
        for (const QString& name : seeded)
            logsAtStop.insert(name, inspect(emu, name).value(QStringLiteral("logs")).toInteger());
    }

    // Restarted from the state file: nothing is seeded again.
    Emulator emu(site);
    QString error;
    ASSERT_TRUE(emu.start(error)) << error.toStdString();
    for (const QString& name : seeded)
        EXPECT_EQ(inspect(emu, name).value(QStringLiteral("logs")).toInteger(), logsAtStop.value(name))
            << name.toStdString();
}
