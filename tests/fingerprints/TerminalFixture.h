/*
 * A shared fixture for fingerprint tests that runs seven terminals in one EmulatorFixture: two of
 * each family, plus the SBXPC camera model. SetUp starts the emulator and registers every terminal
 * as a LAN machine with its own port. seed writes credentials through the family's own control.
 * credentials reads them back by listing users with ReadAllUserID and GetAllUserID, then fetching
 * each user's GetEnrollData. openOn opens a window with a given machine picked, and closeWindow
 * flushes deferred deletes so the window is gone before the next step.
 */
#pragma once

#include "Database.h"
#include "EmulatorFixture.h"
#include "EnrollDataTable.h"
#include "FKAttend.h"
#include "FP_CLOCK.h"
#include "PackedTemplate.h"
#include "SBXPC.h"
#include "SharedControls.h"
#include "TerminalLink.h"
#include "TestSite.h"

#include <QCborMap>
#include <QCoreApplication>
#include <QEvent>
#include <QTreeWidget>
#include <limits>
#include <memory>

// Emulated terminals of every family registered as machines of a fresh site, and ways to seed and read
// their credentials through controls of the test's own.
struct Terminal {
    const char* name;
    Protocol::Family family;
    const char* model;
    int machine;
    int words; // template words of the family's table rows
};

// The machine numbers 1–4 and 11, 12, 14 become MachineNo in addMachine, so windows select each
// terminal by them.
inline const Terminal kFK{"fk", Protocol::Family::FKAttend, "K27-K28-K29-K280", 1, PackedTemplate::kWordsFK};
inline const Terminal kFace{"face", Protocol::Family::SBXPC, "Face Terminal", 2, PackedTemplate::kWordsSBXPC};
inline const Terminal kCamera{"cam", Protocol::Family::SBXPC, "K41-K45 (with Camera)", 3,
                              PackedTemplate::kWordsSBXPC};
inline const Terminal kFP{"fp", Protocol::Family::FP_CLOCK, "Fingerprint Terminal", 4,
                          PackedTemplate::kWordsFPClock};
// Second terminals of each family: upload targets.
inline const Terminal kFK2{"fk2", Protocol::Family::FKAttend, "K27-K28-K29-K280", 11,
                           PackedTemplate::kWordsFK};
inline const Terminal kFace2{"face2", Protocol::Family::SBXPC, "Face Terminal", 12,
                             PackedTemplate::kWordsSBXPC};
inline const Terminal kFP2{"fp2", Protocol::Family::FP_CLOCK, "R3-MX", 14, PackedTemplate::kWordsFPClock};

// One credential slot: enrol number, backup number, privilege and, for non-template backups, a
// password or card value.
struct Entry {
    int enroll;
    int backup;
    int privilege;
    int password = 0;
    bool operator==(const Entry&) const = default;
};

// Builds deterministic template words: every third word from index 1 is negated, and word 7 holds
// the qint32 minimum. For example, enrol 12, backup 0, i=1 gives -(1200000+0+1) = -1200001.
inline QList<qint32> templateOf(int enroll, int backup, int words) {
    QList<qint32> w(words);
    for (int i = 0; i < words; ++i)
        w[i] = (i % 3 == 1 ? -1 : 1) * (enroll * 100000 + backup * 1000 + i);
    if (words > 7)
        w[7] = std::numeric_limits<qint32>::min();
    return w;
}

// Returns every column's text for row i of the list.
inline QStringList rowTexts(QTreeWidget* lv, int i) {
    QStringList t;
    for (int c = 0; c < lv->columnCount(); ++c)
        t << lv->topLevelItem(i)->text(c);
    return t;
}

inline QStringList headers(QTreeWidget* lv) {
    QStringList t;
    for (int c = 0; c < lv->columnCount(); ++c)
        t << lv->headerItem()->text(c);
    return t;
}

class TerminalTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // When the base test is skipped, the emulator is never built and no machines are added.
        if (IsSkipped())
            return;
        SharedControls::reset();
        QList<EmulatorFixture::TerminalSetup> setups;
        for (const Terminal& t : all()) {
            EmulatorFixture::TerminalSetup s = EmulatorFixture::terminal(t.family, t.name, t.machine);
            s.model = t.model;
            setups << s;
        }
        emu = std::make_unique<EmulatorFixture>(setups);
        ASSERT_TRUE(emu->ok()) << emu->errorText().toStdString();
        for (const Terminal& t : all())
            addMachine(QString::number(t.machine), t.model, QString::number(emu->port(t.name)));
    }
    // Controls are reset before the engine is torn down, and the emulator is destroyed last.
    void TearDown() override {
        SharedControls::reset();
        EngineTest::TearDown();
        emu.reset();
    }

    static QList<Terminal> all() { return {kFK, kFace, kCamera, kFP, kFK2, kFace2, kFP2}; }

    void addMachine(const QString& no, const QString& type, const QString& port) {
        Database::exec(
            "insert into Machines (MachineNo, MachineType, IPAddress, PortNo, password, ConnectMode, "
            "DataLength) values (?, ?, ?, ?, ?, ?, ?)",
            {no, type, emu->address(), port, QString(), QStringLiteral("Lan"), 8});
    }

    // Backups 10, 11 and 15 carry no template and get a null QVariant; other backups get packed
    // words sized for the family.
    static QVariant templateFor(const Terminal& t, const Entry& e) {
        return e.backup == 10 || e.backup == 11 || e.backup == 15
                   ? QVariant()
                   : templateWordsToVariant(templateOf(e.enroll, e.backup, t.words));
    }

    // Writes the entries into the terminal through a control of the test's own.
    void seed(const Terminal& t, const QList<Entry>& entries) {
        const int port = emu->port(t.name);
        if (t.family == Protocol::Family::FKAttend) {
            FKAttend fk;
            // FKAttend always takes its fixed kTemplateWords-sized template, whatever the
            // terminal's words field says.
            ASSERT_EQ(fk.ConnectNet(t.machine, emu->address(), port, 5000, 0, 0), 1);
            for (const Entry& e : entries)
                ASSERT_EQ(fk.SetEnrollData(e.enroll, e.backup, e.privilege,
                                           templateOf(e.enroll, e.backup, FKAttend::kTemplateWords),
                                           e.password),
                          1);
        } else if (t.family == Protocol::Family::SBXPC) {
            SBXPC sb;
            ASSERT_TRUE(sb.ConnectTcpip(t.machine, emu->address(), port, 0));
            for (const Entry& e : entries)
                ASSERT_TRUE(sb.SetEnrollData(t.machine, e.enroll, t.machine, e.backup, e.privilege,
                                             templateFor(t, e), e.password));
        } else {
            FP_CLOCK fp;
            fp.SetIPAddress(emu->address(), port, 0);
            ASSERT_TRUE(fp.OpenCommPort(t.machine));
            for (const Entry& e : entries)
                ASSERT_TRUE(fp.SetEnrollData(t.machine, e.enroll, t.machine, e.backup, e.privilege,
                                             templateFor(t, e), e.password));
        }
    }

    // Every credential on the terminal with its template words (the family's count) or password value.
    struct Credential {
        Entry entry;
        QList<qint32> words;
    };
    QList<Credential> credentials(const Terminal& t) {
        QList<Credential> out;
        const int port = emu->port(t.name);
        const int m = t.machine;
        // These out-parameters are reused for every listing and fetch call below.
        int e = 0, em = 0, b = 0, p = 0, en = 0, pw = 0;
        if (t.family == Protocol::Family::FKAttend) {
            FKAttend fk;
            if (fk.ConnectNet(m, emu->address(), port, 5000, 0, 0) != 1 || fk.ReadAllUserID() != 1)
                return out;
            QList<Entry> list;
            // Users are listed first and fetched afterwards, so the listing loop ends before any
            // GetEnrollData call.
            while (fk.GetAllUserID(e, b, p, en) == 1)
                list.append({e, b, p});
            for (Entry x : list) {
                std::array<qint32, FKAttend::kTemplateWords> buffer{};
                fk.GetEnrollData(x.enroll, x.backup, p, buffer, pw);
                // For FKAttend, a password is kept only for backups 10 and up, and words only for
                // backups below 10, cut to the family's count.
                x.password = x.backup >= 10 ? pw : 0;
                out.append({x, x.backup < 10 ? QList<qint32>(buffer.begin(), buffer.begin() + t.words)
                                             : QList<qint32>()});
            }
            return out;
        }
        SBXPC sb;
        FP_CLOCK fp;
        // SBXPC and FP_CLOCK share the TerminalControl interface. Both objects are built, but only
        // the family's own is connected and used.
        TerminalControl* c = nullptr;
        if (t.family == Protocol::Family::SBXPC) {
            if (!sb.ConnectTcpip(m, emu->address(), port, 0))
                return out;
            c = &sb;
        } else {
            fp.SetIPAddress(emu->address(), port, 0);
            if (!fp.OpenCommPort(m))
                return out;
            c = &fp;
        }
        if (!c->ReadAllUserID(m))
            return out;
        QList<Entry> list;
        while (c->GetAllUserID(m, e, em, b, p, en))
            list.append({e, b, p});
        for (Entry x : list) {
            QVariant data;
            c->GetEnrollData(m, x.enroll, m, x.backup, p, data, pw);
            QList<qint32> words;
            if (data.isValid())
                templateWordsFromVariant(data, words);
            // Here a password is kept only for backups 10 to 49, and words are cut to the family's
            // count even when none came back.
            x.password = x.backup >= 10 && x.backup < 50 ? pw : 0;
            out.append({x, words.mid(0, t.words)});
        }
        return out;
    }

    QCborMap state(const Terminal& t) { return emu->control().inspect(t.name); }
    bool deviceEnabled(const Terminal& t) { return state(t).value("deviceEnabled").toBool(); }

    // Selects the combo entry whose text is the machine number, then calls pick so the panel uses
    // that machine.
    template <typename W> W* openOn(const char* name, const Terminal& t) {
        auto* w = site().open<W>(name);
        w->panel->cbomachine->setCurrentIndex(w->panel->cbomachine->findText(QString::number(t.machine)));
        w->panel->pick();
        return w;
    }
    template <typename W> void closeWindow(W* w) {
        w->CmdClose_Click();
        // Delivers pending deferred deletes at once so the closed window is destroyed before the
        // test goes on.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::unique_ptr<EmulatorFixture> emu;
};
