#include "Database.h"
#include "DeviceLink.h"
#include "EmulatorFixture.h"
#include "EvsrvSupport.h"
#include "MachineKeys.h"
#include "Messages.h"
#include "SharedControls.h"
#include "TestSite.h"

#include <gtest/gtest.h>

using Protocol::Family;

namespace {

QString storedFor(const QString& machineNo) {
    return Database::scalar("select ProofKeyFor from Machines where MachineNo = ?", {machineNo}).toString();
}

QString keyHex(const Protocol::ProofKey& key) {
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(key.bytes.data()), qsizetype(key.bytes.size())).toHex());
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
