/*
 * Checks the text protocol that the device-comm entry points speak, then runs it against an
 * emulated Face-ID terminal. Descriptor strings built by funGetDeviceInfo must parse back
 * unchanged through HwDevText::parseDeviceInfo, and command strings built by setNameTable and
 * nameTableEntry must parse back through parseCommand. Replies are judged only through
 * ReplyIsSuccess and ReplyReason. HwDev_Execute hands back a reply buffer that the caller gives
 * back through HwDev_Finish, once. The last test sends its commands through a WireTap so that
 * every byte on the wire can be searched for the password.
 */
#include "DeviceInfo.h"
#include "EmulatorFixture.h"
#include "EvsrvSupport.h"
#include "HwDevComm.h"
#include "HwDevText.h"
#include "Module1.h"

#include <QCborMap>
#include <gtest/gtest.h>

namespace {

// Builds a descriptor aimed at the emulator's "faceid" port, so the id and password given here are
// the ones the emulated terminal checks.
QString descriptor(const EmulatorFixture& emu, const QString& id, const QString& password) {
    return funGetDeviceInfo(id, QStringLiteral("HW_HDCP"), QStringLiteral("ip"), emu.address(), password,
                            QString::number(emu.port(QStringLiteral("faceid"))));
}

// An FKAttend-family terminal named "faceid" with model "Face-ID"; its machine number and numeric
// password are what the "other machine" and "wrong password" cases below fail against.
EmulatorFixture::TerminalSetup faceId(int machine, int password) {
    EmulatorFixture::TerminalSetup s =
        EmulatorFixture::terminal(Protocol::Family::FKAttend, QStringLiteral("faceid"), machine);
    s.model = QStringLiteral("Face-ID");
    s.password = password;
    return s;
}

} // namespace

TEST(HwDevText, DescriptorLayoutAndEscaping) {
    EXPECT_EQ(
        funGetDeviceInfo("5", "HW_HDCP", "ip", "10.0.0.7", "", "5005"),
        QStringLiteral("DeviceInfo( dev_id = \"5\" dev_type = \"HW_HDCP\" comm_type = \"ip\" ip_address = "
                       "\"10.0.0.7\" password = \"\" port_number = \"5005\")"));
    // A quote in a value cannot end the field or add an entry.
    const QString tricky = QStringLiteral("a\" password = \"x\\");
    const QString info = funGetDeviceInfo("5", "HW_HDCP", "ip", "10.0.0.7", tricky, "5005");
    HwDevText::DeviceInfo back;
    ASSERT_TRUE(HwDevText::parseDeviceInfo(info, back));
    EXPECT_EQ(back.password, tricky);
    EXPECT_EQ(back.port, QStringLiteral("5005"));

    // Each text must be refused: too few fields, a trailing space after ")", a bare quote inside a
    // value, the unknown escape "\q", and no space after "(".
    const char* bad[] = {
        "DeviceInfo( dev_id = \"5\")",
        "DeviceInfo( dev_id = \"5\" dev_type = \"HW_HDCP\" comm_type = \"ip\" ip_address = \"1\" password = "
        "\"\" "
        "port_number = \"5005\") ",
        "DeviceInfo( dev_id = \"5\" dev_type = \"HW_HDCP\" comm_type = \"ip\" ip_address = \"1\" password = "
        "\"a\"b\" "
        "port_number = \"5005\")",
        "DeviceInfo( dev_id = \"5\" dev_type = \"HW_HDCP\" comm_type = \"ip\" ip_address = \"1\" password = "
        "\"\\q\" "
        "port_number = \"5005\")",
        "DeviceInfo(dev_id = \"5\" dev_type = \"HW_HDCP\" comm_type = \"ip\" ip_address = \"1\" password = "
        "\"\" "
        "port_number = \"5005\")",
    };
    for (const char* text : bad)
        EXPECT_FALSE(HwDevText::parseDeviceInfo(QString::fromLatin1(text), back)) << text;
}

TEST(HwDevText, NameTableCommands) {
    const QString entries = HwDevText::nameTableEntry(12, QStringLiteral("Ann")) +
                            HwDevText::nameTableEntry(345, QStringLiteral("Bob"));
    EXPECT_EQ(HwDevText::setNameTable(entries), QStringLiteral("SetNameTable(12=\"Ann\"345=\"Bob\")"));

    HwDevText::Command c;
    // The name holds a quote, a closing parenthesis and another command's name; it must come back
    // as one name, neither ending the table nor starting a second command.
    const QString quoteName = QStringLiteral("O\"Neil\")GetDeviceInfo(");
    ASSERT_TRUE(HwDevText::parseCommand(
        HwDevText::setNameTable(HwDevText::nameTableEntry(7, quoteName) + HwDevText::nameTableEntry(-1, "")),
        c));
    ASSERT_EQ(c.names.size(), 2);
    EXPECT_EQ(c.names[0], std::make_pair(qint32(7), quoteName));
    // A negative id with an empty name still parses as an entry.
    EXPECT_EQ(c.names[1].first, -1);
    ASSERT_TRUE(HwDevText::parseCommand(QStringLiteral("GetDeviceInfo()"), c));
    EXPECT_EQ(c.name, QStringLiteral("GetDeviceInfo"));

    // Refused: no parentheses, a trailing space, an unclosed table, an unquoted name, a space
    // between entries, a missing id, an id past the qint32 range (99999999999 > 2147483647), text
    // after the ")", and an unknown command.
    const char* bad[] = {"GetDeviceInfo",
                         "GetDeviceInfo() ",
                         "SetNameTable(12=\"Ann\"",
                         "SetNameTable(12=Ann)",
                         "SetNameTable(12=\"Ann\" 3=\"B\")",
                         "SetNameTable(=\"Ann\")",
                         "SetNameTable(99999999999=\"A\")",
                         "SetNameTable(1=\"A\")x",
                         "Reboot()"};
    for (const char* text : bad)
        EXPECT_FALSE(HwDevText::parseCommand(QString::fromLatin1(text), c)) << text;

    EXPECT_TRUE(ReplyIsSuccess(HwDevText::successReply({{"count", "2"}})));
    const QString failure = HwDevText::failureReply(QStringLiteral("bad (thing)"));
    EXPECT_FALSE(ReplyIsSuccess(failure));
    // The reason's parentheses come back as square brackets.
    EXPECT_EQ(ReplyReason(failure), QStringLiteral("bad [thing]"));
}

TEST(HwDevComm, CommandsAgainstAnEmulatedFaceIdTerminal) {
    EmulatorFixture emu({faceId(5, 1234)});
    ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();

    // The connect test, as the "Face-ID" connect runs it.
    const QByteArray info = descriptor(emu, "5", "1234").toUtf8();
    const QByteArray get = QByteArrayLiteral("GetDeviceInfo()");
    const char* reply = nullptr;
    int length = -1;
    // The raw entry point takes byte pointers and lengths and fills reply and length with a buffer
    // that the caller releases afterwards.
    EXPECT_EQ(HwDev_Execute(info.constData(), int(info.size()), get.constData(), int(get.size()), &reply,
                            &length, 0),
              HwDevComm::Success);
    ASSERT_NE(reply, nullptr);
    const QString text = QString::fromUtf8(reply, length);
    EXPECT_TRUE(ReplyIsSuccess(text)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("serial=\"SN-faceid\"")));
    // HwDev_Finish releases the buffer and sets the pointer to null; a second call, now on null,
    // returns -1.
    EXPECT_EQ(HwDev_Finish(&reply), 0);
    EXPECT_EQ(reply, nullptr);
    EXPECT_EQ(HwDev_Finish(&reply), -1) << "released once";

    // The name upload: a name with a quote arrives whole, and adds no command.
    const QString names = HwDevText::nameTableEntry(12, QStringLiteral("Ann")) +
                          HwDevText::nameTableEntry(345, QStringLiteral("O\"Neil\")GetDeviceInfo("));
    QString answer;
    // The same name table goes through the QString entry point; the emulator's stored table then
    // shows what actually arrived.
    EXPECT_EQ(HwDevComm::execute(descriptor(emu, "5", "1234"), HwDevText::setNameTable(names), answer),
              HwDevComm::Success);
    EXPECT_TRUE(ReplyIsSuccess(answer)) << answer.toStdString();
    QCborMap stored;
    ASSERT_TRUE(emu.control().request(QStringLiteral("FaceIdNames"),
                                      QCborMap{{QStringLiteral("terminal"), QStringLiteral("faceid")}},
                                      &stored));
    // The emulator keeps the names keyed by id, so entry 345 is looked up by number and must match
    // the full quoted text.
    const QCborMap table = stored.value(QStringLiteral("names")).toMap();
    EXPECT_EQ(table.size(), 2);
    EXPECT_EQ(table.value(345).toString(), QStringLiteral("O\"Neil\")GetDeviceInfo("));

    struct Case {
        const char* name;
        QString info;
        QString command;
        int status;
        const char* reason;
    };
    // Every case must fail with both the given status and the given reason text. "nobody listens"
    // uses port 2 when the emulator is on port 1 and port 1 otherwise, so the port always differs
    // from the terminal's.
    const Case cases[] = {
        {"wrong password", descriptor(emu, "5", "9"), HwDevText::GetDeviceInfo, HwDevComm::Refused,
         "invalid password"},
        {"other machine", descriptor(emu, "6", "1234"), HwDevText::GetDeviceInfo, HwDevComm::Refused,
         "wrong device"},
        {"unknown command", descriptor(emu, "5", "1234"), QStringLiteral("Reboot()"), HwDevComm::Refused,
         "invalid command"},
        {"malformed descriptor", QStringLiteral("DeviceInfo("), HwDevText::GetDeviceInfo,
         HwDevComm::BadDescriptor, "invalid device descriptor"},
        {"nobody listens",
         funGetDeviceInfo("5", "HW_HDCP", "ip", emu.address(), "1234",
                          QString::number(emu.port("faceid") == 1 ? 2 : 1)),
         HwDevText::GetDeviceInfo, HwDevComm::NoLink, "terminal not reachable"},
    };
    for (const Case& c : cases) {
        QString r;
        EXPECT_EQ(HwDevComm::execute(c.info, c.command, r), c.status) << c.name;
        EXPECT_FALSE(ReplyIsSuccess(r)) << c.name;
        EXPECT_EQ(ReplyReason(r), QString::fromLatin1(c.reason)) << c.name;
    }
}

// A command proves the descriptor's password without sending it: the right password is served, a wrong
// one refused, and the password's text is in no byte that crossed the wire either way.
TEST(HwDevComm, ProvesThePasswordWithoutSendingIt) {
    const QString password = QStringLiteral("27182818");
    EmulatorFixture emu({faceId(5, password.toInt())});
    ASSERT_TRUE(emu.ok()) << emu.errorText().toStdString();
    // The tap is created inside tapThread.run, so it belongs to that thread's context; its bytes
    // are read through run as well.
    TerminalThread tapThread;
    WireTap* tap = nullptr;
    tapThread.run([&] { tap = new WireTap(emu.port("faceid"), tapThread.context()); });
    const auto through = [&](const QString& pw) {
        return funGetDeviceInfo("5", "HW_HDCP", "ip", emu.address(), pw, QString::number(tap->port()));
    };

    QString reply;
    EXPECT_EQ(HwDevComm::execute(through(password), HwDevText::GetDeviceInfo, reply), HwDevComm::Success);
    EXPECT_TRUE(ReplyIsSuccess(reply)) << reply.toStdString();
    // The wrong password differs only in its last digit and is sent with a SetNameTable, so an
    // empty stored table afterwards shows that the refusal changed nothing.
    EXPECT_EQ(HwDevComm::execute(through(QStringLiteral("27182819")),
                                 HwDevText::setNameTable(HwDevText::nameTableEntry(1, QStringLiteral("Ann"))),
                                 reply),
              HwDevComm::Refused);
    EXPECT_EQ(ReplyReason(reply), QStringLiteral("invalid password"));
    QCborMap stored;
    ASSERT_TRUE(emu.control().request(QStringLiteral("FaceIdNames"),
                                      QCborMap{{QStringLiteral("terminal"), QStringLiteral("faceid")}},
                                      &stored));
    EXPECT_TRUE(stored.value(QStringLiteral("names")).toMap().isEmpty()) << "a wrong password did work";

    QByteArray wire;
    tapThread.run([&] { wire = tap->bytes(); });
    EXPECT_TRUE(wire.contains("GetDeviceInfo")) << "the commands went through the tap";
    // Both the UTF-8 text of the password and the CBOR encoding of its integer value must be
    // absent from the captured bytes.
    for (const QByteArray& form : {password.toUtf8(), QCborValue(password.toInt()).toCbor()})
        EXPECT_FALSE(wire.contains(form));
}
