#include "Database.h"
#include "DeviceLink.h"
#include "EmulatorFixture.h"
#include "EvsrvSupport.h"
#include "MachineKeys.h"
#include "Messages.h"
#include "SharedControls.h"
#include "TestSite.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>

using Protocol::Family;

namespace {

QString storedFor(const QString& machineNo) {
    return Database::scalar("select ProofKeyFor from Machines where MachineNo = ?", {machineNo}).toString();
}

QString keyHex(const Protocol::ProofKey& key) {
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(key.bytes.data()), qsizetype(key.bytes.size())).toHex());
}

// The process's memory on huge pages, in KiB; -1 when it cannot be read.
qint64 hugePagesOf(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("AnonHugePages:"))
            return line.mid(14).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Whether this computer gives a process that asks for them huge pages now: not where they are switched off
// or cannot be had.
bool hugePagesOnRequest() {
    constexpr size_t kHuge = size_t(2) << 20;
    const qint64 before = hugePagesOf(getpid());
    void* wide = mmap(nullptr, 4 * kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (before < 0 || wide == MAP_FAILED)
        return false;
    char* start = reinterpret_cast<char*>((uintptr_t(wide) + kHuge - 1) & ~uintptr_t(kHuge - 1));
    const bool asked = madvise(start, 2 * kHuge, MADV_HUGEPAGE) == 0;
    std::memset(start, 1, 2 * kHuge);
    const bool given = asked && hugePagesOf(getpid()) > before;
    munmap(wide, 4 * kHuge);
    return given;
}

} // namespace

// A machine's key is stored with its row once made: after a start (the kept keys forgotten) the link takes
// it from the register without a derivation; a changed password or machine number makes a new one.
class MachineKeysTest : public EngineTest {};

TEST_P(MachineKeysTest, AKeyMadeOnceServesAfterARestartUntilItsRowChanges) {
    Protocol::forgetProofKeys();
    Database::exec("INSERT INTO Machines (MachineNo, MachineType, IPAddress, PortNo, password) VALUES "
                   "(?, ?, ?, ?, ?)",
                   {"41", "K27-K28-K29-K280", "127.0.0.1", "5005", "9141"});
    const quint64 before = Protocol::proofKeyDerivations();
    {
        DeviceLink link;
        ASSERT_TRUE(link.PickMachine("41"));
        ASSERT_TRUE(waitUntil([] { return !storedFor("41").isEmpty(); }, 60000)) << "the key made is stored";
    }
    EXPECT_EQ(Protocol::proofKeyDerivations(), before + 1);
    EXPECT_EQ(storedFor("41"), QString::fromLatin1(Protocol::proofKeyFor(41, "9141")));
    const QString stored =
        Database::scalar("select ProofKey from Machines where MachineNo = ?", {"41"}).toString();

    // A new start: nothing kept in memory; the stored key serves at once, nothing is derived.
    Protocol::forgetProofKeys();
    const quint64 afterStart = Protocol::proofKeyDerivations();
    {
        DeviceLink link;
        ASSERT_TRUE(link.PickMachine("41"));
        EXPECT_TRUE(Protocol::proofKeyKept(41, "9141"));
        waitUntil([] { return false; }, 300); // a derivation, had one started, would be counted meanwhile
    }
    EXPECT_EQ(Protocol::proofKeyDerivations(), afterStart);

    // What the row holds changes: its stored key no longer serves, and a new one is made and stored.
    const struct {
        const char* change;
        const char* machineNo;
        qint32 number;
        const char* password;
    } changes[] = {
        {"update Machines set password = '9142'", "41", 41, "9142"},
        {"update Machines set MachineNo = '43'", "43", 43, "9142"},
        // Written as the links read it: the number's value.
        {"update Machines set MachineNo = '44.0', password = '9143'", "44.0", 44, "9143"},
    };
    for (const auto& c : changes) {
        Database::exec(c.change);
        Protocol::forgetProofKeys();
        const quint64 n = Protocol::proofKeyDerivations();
        DeviceLink link;
        ASSERT_TRUE(link.PickMachine(c.machineNo)) << c.change;
        EXPECT_FALSE(Protocol::proofKeyKept(c.number, c.password)) << c.change;
        ASSERT_TRUE(waitUntil(
            [&] {
                return storedFor(c.machineNo) ==
                       QString::fromLatin1(Protocol::proofKeyFor(c.number, c.password));
            },
            60000))
            << c.change;
        EXPECT_EQ(Protocol::proofKeyDerivations(), n + 1) << c.change;
    }
    // The key stored is the machine's real key.
    EXPECT_EQ(stored, keyHex(Protocol::deriveProofKey(41, "9141")));
}

PORTAVO_ON_BOTH_ENGINES(MachineKeysTest);

// Password 0 is known to everyone: no link of any family, on either side, derives a key for it.
TEST(ProofKeys, PasswordZeroCostsNoDerivation) {
    TestSite site;
    SharedControls::reset();
    auto faceId = EmulatorFixture::terminal(Family::FKAttend, "faceid", 54);
    faceId.model = "Face-ID";
    EmulatorFixture emu({EmulatorFixture::terminal(Family::FKAttend, "fk", 51),
                         EmulatorFixture::terminal(Family::SBXPC, "sb", 52),
                         EmulatorFixture::terminal(Family::FP_CLOCK, "fp", 53), faceId});
    ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
    const struct {
        const char* name;
        const char* number;
        const char* model;
        const char* password;
    } machines[] = {{"fk", "51", "K27-K28-K29-K280", "0"},
                    {"sb", "52", "Face Terminal", ""},
                    {"fp", "53", "Fingerprint Terminal", "0"},
                    {"faceid", "54", "Face-ID", "0"}};
    const quint64 before = Protocol::proofKeyDerivations();
    for (const auto& m : machines) {
        Database::exec(
            "INSERT INTO Machines (MachineNo, MachineType, IPAddress, PortNo, password, ConnectMode) "
            "VALUES (?, ?, ?, ?, ?, ?)",
            {m.number, m.model, emu.address(), QString::number(emu.port(m.name)), m.password, "Lan"});
        DeviceLink link;
        ASSERT_TRUE(link.PickMachine(m.number)) << m.name;
        EXPECT_EQ(link.ConnectDevice(), DeviceLink::Outcome::Connected) << m.name;
        link.DisconnectDevice();
    }
    EXPECT_EQ(Protocol::proofKeyDerivations(), before);
    SharedControls::reset();
}

// Keys are made by the key maker process, whatever the password holds (a Face-ID terminal's text may hold
// any byte, a line break too) and whatever the machine number: the same key as one derived here.
TEST(ProofKeys, TheKeyMakerMakesTheKeyOfAnyNumberAndPassword) {
    TestSite site;
    Protocol::forgetProofKeys();
    const struct {
        qint32 machine;
        QByteArray password;
    } cases[] = {{41, "9141"},
                 {-7, "line\nbreak and \xc3\xbc"},
                 {2147483647, QByteArray("nul\0inside", 11)},
                 {1, QByteArray(2000, 'p')}};
    for (const auto& c : cases) {
        const quint64 here = Protocol::proofKeyDerivationsInThisProcess();
        const Protocol::ProofKey made = Protocol::proofKey(c.machine, c.password);
        EXPECT_EQ(Protocol::proofKeyFailure(c.machine, c.password), QString()) << c.machine;
        EXPECT_EQ(Protocol::proofKeyDerivationsInThisProcess(), here) << "made here, not by the key maker";
        EXPECT_EQ(keyHex(made), keyHex(Protocol::deriveProofKey(c.machine, c.password))) << c.machine;
    }
}

// The derivation reads its memory at random, a block at a time: on small pages nearly every read walked the
// page tables, which cost most of each key, and more with every maker beside it. The key maker's memory lies
// on huge pages wherever the computer gives them to a process that asks.
TEST(ProofKeys, TheKeyMakersMemoryLiesOnHugePages) {
    if (!hugePagesOnRequest())
        GTEST_SKIP() << "this computer gives no huge pages now";
    qint64 most = 0;
    for (int attempt = 0; attempt < 3 && most < 32 * 1024; ++attempt) {
        QProcess maker;
        maker.start(QStringLiteral(PORTAVO_KEY_MAKER_PATH), {});
        ASSERT_TRUE(maker.waitForStarted(10000));
        const qint64 pid = maker.processId();
        maker.write("5\n1234567");
        maker.closeWriteChannel();
        while (!maker.waitForFinished(1))
            most = qMax(most, hugePagesOf(pid));
        EXPECT_EQ(maker.exitCode(), 0);
        EXPECT_EQ(maker.readAllStandardOutput().trimmed().size(), 64);
    }
    EXPECT_GE(most, 32 * 1024) << "KiB on huge pages at most, of the derivation's 64 MiB";
}

// Each maker holds the derivation's memory while it works: fewer run at once than the cores (one is left
// to the program), and never more than six, however many keys are asked for.
TEST(ProofKeys, FewerKeysAreMadeAtOnceThanTheCoresAndAtMostSix) {
    TestSite site;
    QTemporaryDir dir;
    const QString log = dir.filePath("makers.log");
    const QString maker = WriteScript(dir.filePath("maker"),
                                      QStringLiteral("echo s >> '%1'\nsleep 1\necho e >> '%1'\necho %2\n")
                                          .arg(log, QString(64, '0'))
                                          .toUtf8());
    ASSERT_FALSE(maker.isEmpty());
    Protocol::setProofKeyMaker(maker);
    const auto usual = qScopeGuard([] { Protocol::setProofKeyMaker({}); });
    Protocol::forgetProofKeys();
    constexpr int kKeys = 12;
    for (int m = 1; m <= kKeys; ++m)
        Protocol::requestProofKey(m, "1234");
    ASSERT_TRUE(waitUntil(
        [] {
            for (int m = 1; m <= kKeys; ++m)
                if (!Protocol::proofKeyKept(m, "1234"))
                    return false;
            return true;
        },
        120000));
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    int running = 0, most = 0, started = 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        started += line == "s";
        running += line == "s" ? 1 : line == "e" ? -1 : 0;
        most = qMax(most, running);
    }
    EXPECT_EQ(started, kKeys);
    EXPECT_LE(most, qBound(1, QThread::idealThreadCount() - 1, 6));
    if (QThread::idealThreadCount() > 2) {
        EXPECT_GE(most, 2) << "keys are made one at a time";
    }
}

// Every key is asked for because an event, a dial-in or a connect waits for it (or soon will): its maker
// runs at the program's own priority whether it was asked for in the background, as the monitor's events
// and the register's machines ask, or waited for, as a connect does. Lowered, it starved behind the rest of
// a busy computer while terminals waited.
TEST(ProofKeys, KeysAreMadeAtTheProgramsPriority) {
    TestSite site;
    QTemporaryDir dir;
    const QString log = dir.filePath("niceness.log");
    const QString maker = WriteScript(
        dir.filePath("maker"), QStringLiteral("nice >> '%1'\necho %2\n").arg(log, QString(64, '0')).toUtf8());
    ASSERT_FALSE(maker.isEmpty());
    Protocol::setProofKeyMaker(maker);
    const auto usual = qScopeGuard([] {
        Protocol::setProofKeyMaker({});
        Protocol::forgetProofKeys();
    });
    Protocol::forgetProofKeys();
    Protocol::requestProofKey(51, "1234");
    ASSERT_TRUE(waitUntil([] { return Protocol::proofKeyKept(51, "1234"); }, 60000));
    Protocol::proofKey(52, "1234");
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray own = QByteArray::number(getpriority(PRIO_PROCESS, 0));
    EXPECT_EQ(f.readAll().split('\n'), QByteArrayList({own, own, ""})) << "the background's, the connect's";
}
