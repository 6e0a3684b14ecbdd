/*
 * Unit tests for the device layer's self-contained parts: template packing, text helpers, bell
 * schedule words, the length-prefixed CBOR frame decoder and its bounds, record packing with
 * per-family error codes, and the USB log file. Each test feeds known input and compares exact
 * output, down to bytes, and for decoders the point at which bad input is refused. The frame tests
 * build bodies by hand and wrap them with rawFrame, so lengths and contents can break rules that
 * encodeFrame itself would keep.
 */
#include "BellSchedule.h"
#include "DeviceTexts.h"
#include "Frame.h"
#include "LiveEvents.h"
#include "Messages.h"
#include "PackedTemplate.h"
#include "UsbLogFile.h"

#include <QCborArray>
#include <QCborValue>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

// Each word takes five bytes and one zero byte closes the buffer, so three words give 16 bytes;
// unpack must return the same words.
TEST(PackedTemplate, WorkedExampleAndRoundTrip) {
    const QList<qint32> words{258, -1, 0};
    const QByteArray packed = PackedTemplate::pack(words, 3);
    EXPECT_EQ(packed.toHex(' '), QByteArray("01 00 00 01 02 00 00 00 00 01 01 00 00 00 00 00"));
    QList<qint32> back;
    ASSERT_TRUE(PackedTemplate::unpack(packed, 3, back));
    EXPECT_EQ(back, words);
}

// The buffer is 5 * n + 1 bytes and ends with zero: 2296 = 5 * 459 + 1 for kWordsFK and 1771 = 5 *
// 354 + 1 for kWordsSBXPC, the 354 words the SBXPC tests write.
TEST(PackedTemplate, FamilyLengthsEndWithZero) {
    const QList<qint32> words(460, -123456);
    for (int n : {PackedTemplate::kWordsFK, PackedTemplate::kWordsSBXPC, PackedTemplate::kWordsFPClock}) {
        const QByteArray packed = PackedTemplate::pack(words, n);
        EXPECT_EQ(packed.size(), 5 * n + 1);
        EXPECT_EQ(packed.back(), '\0');
    }
    EXPECT_EQ(PackedTemplate::pack(words, PackedTemplate::kWordsFK).size(), 2296);
    EXPECT_EQ(PackedTemplate::pack(words, PackedTemplate::kWordsSBXPC).size(), 1771);
}

TEST(PackedTemplate, ExtremesAndShortInput) {
    const QList<qint32> words{std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()};
    const QByteArray packed = PackedTemplate::pack(words, 2);
    // Neither extreme overflows: the most negative and the largest word both pack and unpack
    // unchanged.
    EXPECT_EQ(packed.left(5).toHex(), QByteArray("0080000000"));
    QList<qint32> back;
    ASSERT_TRUE(PackedTemplate::unpack(packed, 2, back));
    EXPECT_EQ(back, words);
    // A flag other than 0 reads as positive; too few bytes are refused without reading past them.
    EXPECT_TRUE(PackedTemplate::unpack(QByteArray::fromHex("0700000005"), 1, back));
    EXPECT_EQ(back, QList<qint32>{5});
    EXPECT_FALSE(PackedTemplate::unpack(QByteArray(9, '\1'), 2, back));
}

TEST(DeviceTexts, ZeroPadAndWeekdays) {
    // ZeroPad pads on the left to the width and leaves longer numbers as they are; the minus sign
    // counts toward the width, with the zeros put before it, as in "00-5".
    EXPECT_EQ(ZeroPad(7, 2), "07");
    EXPECT_EQ(ZeroPad(123, 2), "123");
    EXPECT_EQ(ZeroPad(0, 3), "000");
    EXPECT_EQ(ZeroPad(-5, 4), "00-5");
    EXPECT_EQ(ZeroPad(12, 8), "00000012");
    const QStringList sundayFirst{"",         "Sunday", "Monday",   "Tuesday", "Wednesday",
                                  "Thursday", "Friday", "Saturday", ""};
    const QStringList mondayFirst{"",       "Monday",   "Tuesday", "Wednesday", "Thursday",
                                  "Friday", "Saturday", "Sunday",  ""};
    // Only 1 to 7 name a day, from Sunday or from Monday; 0, 8 and -1 give empty text.
    for (int d = 0; d <= 8; ++d) {
        EXPECT_EQ(WeekdayText(d), sundayFirst[d]) << d;
        EXPECT_EQ(WeekdayTextMondayFirst(d), mondayFirst[d]) << d;
    }
    EXPECT_EQ(WeekdayText(-1), "");
}

TEST(BellSchedule, BytesTravelLeastSignificantFirst) {
    BellSchedule s;
    s.BellOn[0] = 1;
    s.BellOn[1] = 1;
    s.BellHour[0] = 8;
    s.BellMinute[23] = 59;
    // Bytes go four to a 32-bit word, least significant first: byte i sits in word i / 4 at shift
    // 8 * (i % 4). BellOn starts at byte 0, BellHour at 24 and BellMinute at 48, so BellMinute[23]
    // is byte 71, the top byte of word 17.
    const auto words = s.toWords();
    EXPECT_EQ(words[0], 0x0101);
    EXPECT_EQ(words[6], 8);         // byte 24
    EXPECT_EQ(words[17], 59 << 24); // byte 71
    const BellSchedule back = BellSchedule::fromWords(words);
    EXPECT_EQ(back.BellOn, s.BellOn);
    EXPECT_EQ(back.BellHour, s.BellHour);
    EXPECT_EQ(back.BellMinute, s.BellMinute);

    BellTable t;
    t.use[7] = 1;
    t.hour[0] = 12;
    t.minute[3] = 30;
    // BellTable holds use at bytes 0 to 7, hour at 8 to 15 and minute at 16 to 23: use[7] is the
    // top byte of word 1 and minute[3], byte 19, the top byte of word 4.
    const auto tw = t.toWords();
    EXPECT_EQ(tw[1], 1 << 24);  // byte 7
    EXPECT_EQ(tw[2], 12);       // byte 8
    EXPECT_EQ(tw[4], 30 << 24); // byte 19
    const BellTable tb = BellTable::fromWords(tw);
    EXPECT_EQ(tb.use, t.use);
    EXPECT_EQ(tb.hour, t.hour);
    EXPECT_EQ(tb.minute, t.minute);
}

namespace {
// Prefixes the body with its length as four big-endian bytes, a 3-byte body getting 00 00 00 03,
// and checks nothing, so any bytes can be framed.
QByteArray rawFrame(const QByteArray& body) {
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(body.size()), out.data());
    return out + body;
}
} // namespace

TEST(Frame, SplitsAndJoinsAcrossChunks) {
    QCborMap m;
    m.insert(QStringLiteral("op"), QStringLiteral("Hello"));
    m.insert(QStringLiteral("name"), QStringLiteral("O'Neil \"quoted\" ) ; \n end"));
    const QByteArray bytes = Protocol::encodeFrame(m) + Protocol::encodeFrame(m);
    Protocol::FrameDecoder d;
    QCborMap out;
    int frames = 0;
    // Bytes go in one at a time so each frame's header and body are split across appends, and next
    // is drained after each append; both back-to-back frames must decode to the map sent, quotes,
    // brackets, semicolon and newline included.
    for (char c : bytes) {
        d.append(QByteArray(1, c));
        while (d.next(out) == Protocol::FrameDecoder::Status::Frame) {
            ++frames;
            EXPECT_EQ(out, m);
        }
    }
    EXPECT_EQ(frames, 2);
}

TEST(Frame, RefusesBadFrames) {
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // A header alone declaring kMaxFrameBytes + 1 must be refused from its length, without waiting
    // for a body.
    QByteArray oversized(4, '\0');
    qToBigEndian<quint32>(quint32(Protocol::kMaxFrameBytes + 1), oversized.data());
    const QList<Case> cases{
        {"oversized length", oversized},
        {"zero length", QByteArray(4, '\0')},
        {"not CBOR", rawFrame(QByteArray("\xff\xff\xff", 3))},
        {"array, not map", rawFrame(QCborValue(QCborArray{1, 2}).toCbor())},
        {"truncated map", rawFrame(QCborValue(QCborMap{{1, 2}}).toCbor().chopped(1))},
        {"bytes after the map", rawFrame(QCborValue(QCborMap{{1, 2}}).toCbor() + "x")},
    };
    // Each case must end in Error with a non-empty reason, never in NeedMore.
    for (const Case& c : cases) {
        Protocol::FrameDecoder d;
        d.append(c.bytes);
        QCborMap out;
        EXPECT_EQ(d.next(out), Protocol::FrameDecoder::Status::Error) << c.what;
        EXPECT_FALSE(d.errorText().isEmpty()) << c.what;
    }
    Protocol::FrameDecoder partial;
    // A frame missing only its last byte is incomplete rather than wrong, so the decoder asks for
    // more.
    partial.append(Protocol::encodeFrame(QCborMap{{1, 2}}).chopped(1));
    QCborMap out;
    EXPECT_EQ(partial.next(out), Protocol::FrameDecoder::Status::NeedMore);
}

// A body is built only when it holds what it declares, nests no deeper than the bound, holds no more items
// than the bound, no tag and no length left open (a string sent in chunks is built chunk by chunk); the
// bodies just inside (as deep as allowed, as many items as allowed, a list or string that ends with the
// body) still decode.
TEST(Frame, RefusesBodiesThatDeclareMoreThanTheyHold) {
    // levels - 1 copies of wrapper are prepended to the innermost value, so levels 1 gives the map
    // alone and bound + 1 one wrapper past the limit.
    const auto nested = [](int levels, const QByteArray& wrapper) { // a map {"a": ...} with levels - 1 inside
        QByteArray inner = QByteArray::fromHex("01");
        for (int i = 1; i < levels; ++i)
            inner.prepend(wrapper);
        return QByteArray::fromHex("a16161") + inner;
    };
    const QByteArray list = QByteArray::fromHex("81"), tag = QByteArray::fromHex("c6");
    const int bound = Protocol::kMaxNesting;
    QByteArray flood = QByteArray::fromHex("b90002b9000085"); // maps of 47,545 pairs, nested past 1,024
    flood.append(QByteArray(4089 - flood.size(), '\xb9'));
    // {"a": [0, 0, ...]}: the map, its key and the list are items too.
    const auto items = [](qsizetype n, bool lengthOpen) {
        // The map, its key and the list are three items, so n items need n - 3 elements; with a
        // fixed length the count is written as 32 bits at offset 4, after the three-byte prefix
        // and the list's header byte.
        const qsizetype zeros = n - 3;
        QByteArray out = QByteArray::fromHex("a16161");
        if (lengthOpen) {
            out += QByteArray::fromHex("9f") + QByteArray(zeros, '\0') + QByteArray::fromHex("ff");
        } else {
            out += QByteArray::fromHex("9a00000000") + QByteArray(zeros, '\0');
            qToBigEndian<quint32>(quint32(zeros), out.data() + 4);
        }
        return out;
    };
    // A terminal's reply of 4 MB: a map of two million pairs of one byte each.
    const QByteArray pairs = QByteArray::fromHex("ba001e8480") + QByteArray(4000000, '\1');
    const QByteArray pairsOpen =
        QByteArray::fromHex("bf") + QByteArray(4000000, '\1') + QByteArray::fromHex("ff");
    // A reply of 4 MiB: {"a": a byte string of four million empty chunks}, or a text of one-byte chunks.
    const QByteArray emptyChunks = QByteArray::fromHex("a161615f") + QByteArray(4000000, '\x40') + "\xff";
    const QByteArray textChunks =
        QByteArray::fromHex("a161617f") + QByteArray("\x61\x61").repeated(2000000) + "\xff";
    const struct {
        const char* what;
        QByteArray body;
        bool taken;
    } cases[] = {
        {"lists as deep as the bound", nested(bound, list), true},
        {"lists one level deeper", nested(bound + 1, list), false},
        {"a date-time under its tag",
         QCborValue(QCborMap{{QStringLiteral("t"), QCborValue(QDateTime(QDate(2024, 3, 5), QTime(9, 0)))}})
             .toCbor(),
         false},
        {"a tag on a number", nested(2, tag), false},
        {"as many items as the bound", items(Protocol::kMaxItems, false), true},
        {"one item more", items(Protocol::kMaxItems + 1, false), false},
        {"as many items, the list left open", items(Protocol::kMaxItems, true), false},
        {"one item more, the list left open", items(Protocol::kMaxItems + 1, true), false},
        {"two million one-byte pairs", pairs, false},
        {"two million one-byte pairs, the map left open", pairsOpen, false},
        {"a map of two pairs in four bytes", QByteArray::fromHex("a2010203 04"), true},
        {"a map of three pairs in four bytes", QByteArray::fromHex("a3010203 04"), false},
        {"a list that ends with the body", QByteArray::fromHex("a1 61 61 83 010203"), true},
        {"a list declaring 65,535 items", QByteArray::fromHex("a1 61 61 99ffff 010203"), false},
        {"a byte string that ends with the body", QByteArray::fromHex("a1 61 61 43 010203"), true},
        {"a byte string declaring 2 GB", QByteArray::fromHex("a1 61 61 5a7fffffff 010203"), false},
        {"a text string declaring 2 GB", QByteArray::fromHex("a1 61 61 7a7fffffff 616263"), false},
        {"lengths left open", QByteArray::fromHex("bf 61 61 9f 01 5f 41 01 41 02 ff ff ff"), false},
        {"a map left open", QByteArray::fromHex("bf 61 61 01 ff"), false},
        {"a list left open", QByteArray::fromHex("a1 61 61 9f 01 ff"), false},
        {"a byte string in one chunk, its length left open", QByteArray::fromHex("a1 61 61 5f 41 01 ff"),
         false},
        {"a byte string of four million empty chunks", emptyChunks, false},
        {"a text of one-byte chunks", textChunks, false},
        {"the flood of the host port", flood, false},
        {"the fuzz target's slow input", QByteArray::fromHex("b9ffff").repeated(45), false},
    };
    // Each case gets a fresh decoder and a whole frame, so a refusal must be Error, never
    // NeedMore, and a taken body must equal what QCborValue::fromCbor makes of the same bytes.
    for (const auto& c : cases) {
        Protocol::FrameDecoder d;
        d.append(rawFrame(c.body));
        QCborMap out;
        const Protocol::FrameDecoder::Status status = d.next(out);
        EXPECT_EQ(status == Protocol::FrameDecoder::Status::Frame, c.taken)
            << c.what << ": " << d.errorText().toStdString();
        if (c.taken)
            EXPECT_EQ(out, QCborValue::fromCbor(c.body).toMap()) << c.what;
        else
            EXPECT_EQ(status, Protocol::FrameDecoder::Status::Error) << c.what;
    }
}

// The host port reads its messages with bounds of their own: 4 KiB, 256 items, every key text. The event,
// the greetings and the answer of a ping decode; a body keyed by anything else, or holding more items than a
// message, is refused before it is built (a map of 4 KiB keyed by maps cost a hundred valid events).
TEST(Frame, TheHostPortTakesMessagesOfTextKeysAndFewItems) {
    // The event carries a session, sequence, time and a proof of kProofBytes bytes, so toMap
    // produces a full event message.
    LiveEvents::Event event;
    event.device = 1;
    event.serialText = QStringLiteral("SN-1");
    event.session = 7;
    event.seq = event.base = 1;
    event.time = QDateTime(QDate(2024, 3, 5), QTime(9, 0));
    event.proof = QByteArray(Protocol::kProofBytes, 'p');
    // {"a": [0, 0, ...]} of n items in all.
    const auto items = [](qsizetype n) {
        // Counts items as the previous test does, built through QCborArray so the encoder fixes
        // the list's length.
        QCborArray zeros;
        while (zeros.size() < n - 3)
            zeros.append(0);
        return QCborValue(QCborMap{{QStringLiteral("a"), zeros}}).toCbor();
    };
    // Maps keyed by maps ({ {0: 0}: 0, ...}) filling 4 KiB, and the same keyed by numbers.
    const auto keyedBy = [](const QByteArray& key) {
        // Fills about 4 KB: with a three-byte key each pair takes four bytes, so (4000 - 3) / 4 =
        // 999 pairs and 3 + 999 * 4 = 3999 bytes; the pair count goes in as 16 bits at offset 1.
        const qsizetype pairs = (4000 - 3) / (key.size() + 1);
        QByteArray out = QByteArray::fromHex("b90000");
        qToBigEndian<quint16>(quint16(pairs), out.data() + 1);
        for (qsizetype i = 0; i < pairs; ++i)
            out += key + '\0';
        return out;
    };
    const struct {
        const char* what;
        QByteArray body;
        bool taken;
    } cases[] = {
        {"an FKAttend event", QCborValue(LiveEvents::toMap(event)).toCbor(), true},
        {"a dial-in's hello", QCborValue(LiveEvents::p2sHello(1)).toCbor(), true},
        {"a dial-in's answer",
         QCborValue(
             LiveEvents::p2sAnswer(1, QByteArray(Protocol::kChallengeBytes, 'c'), Protocol::ProofKey{}))
             .toCbor(),
         true},
        {"the answer of a ping", QCborValue(LiveEvents::bare(LiveEvents::OpP2SPong)).toCbor(), true},
        {"as many items as the bound", items(LiveEvents::kMaxMessageItems), true},
        {"one item more", items(LiveEvents::kMaxMessageItems + 1), false},
        {"a map keyed by maps", keyedBy(QByteArray::fromHex("a10000")), false},
        {"a map keyed by numbers", QByteArray::fromHex("a1 01 02"), false},
        {"a map keyed by byte strings", QByteArray::fromHex("a1 41 61 02"), false},
        {"a text-keyed map inside", QByteArray::fromHex("a1 61 61 a1 61 62 01"), true},
        {"a number-keyed map inside", QByteArray::fromHex("a1 61 61 a1 01 02"), false},
    };
    for (const auto& c : cases) {
        // The decoder from messageDecoder carries the host port's tighter bounds, and every
        // refusal reason must start with "malformed frame".
        Protocol::FrameDecoder d = LiveEvents::messageDecoder();
        d.append(rawFrame(c.body));
        QCborMap out;
        const Protocol::FrameDecoder::Status status = d.next(out);
        EXPECT_EQ(status == Protocol::FrameDecoder::Status::Frame, c.taken)
            << c.what << ": " << d.errorText().toStdString();
        if (!c.taken) {
            EXPECT_TRUE(d.errorText().startsWith(QStringLiteral("malformed frame"))) << c.what;
        }
    }
}

TEST(Messages, RecordsAndWordsRoundTrip) {
    Protocol::LogRecord r;
    for (int i = 0; i < Protocol::LogRecord::kFields; ++i)
        r.v[i] = i * 1000 - 3;
    bool ok = false;
    const auto back = Protocol::unpackRecords<Protocol::LogRecord>(Protocol::packRecords(QList{r, r}), &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[1].v, r.v);
    // Fifty zero bytes are not accepted as a list of records, and ok is set false.
    Protocol::unpackRecords<Protocol::LogRecord>(QByteArray(50, '\0'), &ok);
    EXPECT_FALSE(ok);
    // One fault maps to different numbers per family: end of data is -7 for FKAttend and 6 for
    // SBXPC, the 6 the SBXPC tests see after the last listed user.
    EXPECT_EQ(Protocol::familyCode(Protocol::Family::FKAttend, Protocol::Fault::EndOfData), -7);
    EXPECT_EQ(Protocol::familyCode(Protocol::Family::SBXPC, Protocol::Fault::EndOfData), 6);
    EXPECT_EQ(Protocol::familyCode(Protocol::Family::FP_CLOCK, Protocol::Fault::InvalidParam), 4);
}

TEST(UsbLogFile, WritesReadsAndRefuses) {
    QTemporaryDir dir;
    const QString path = dir.filePath("log.dat");
    Protocol::LogRecord r;
    r.v = {1, 1234567, 7, 1, 0, 0, 2024, 3, 5, 7, 9, 0};
    // The file is a signature line, then one line per record of its 12 values separated by commas,
    // every line ended by CR LF.
    ASSERT_TRUE(UsbLogFile::write(path, {r, r}));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("PORTAVO-USB-LOG 1\r\n1,1234567,7,1,0,0,2024,3,5,7,9,0\r\n"
                                      "1,1234567,7,1,0,0,2024,3,5,7,9,0\r\n"));
    QList<Protocol::LogRecord> back;
    ASSERT_TRUE(UsbLogFile::read(path, back));
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[0].v, r.v);

    const auto put = [&](const QByteArray& content) {
        QFile w(dir.filePath("file.dat"));
        EXPECT_TRUE(w.open(QIODevice::WriteOnly | QIODevice::Truncate));
        w.write(content);
        return w.fileName();
    };
    UsbLogFile::Damage damage;
    // An empty file, a first line that is not the signature, and a signature coming after an empty
    // line are all refused, leaving no records and no damaged lines.
    const QList<QByteArray> bad{"", "hello\r\n", "\r\nPORTAVO-USB-LOG 1\r\n7,1,7,1,0,0,2024,3,5,7,9,0\r\n"};
    for (const QByteArray& content : bad) {
        EXPECT_FALSE(UsbLogFile::read(put(content), back, nullptr, &damage)) << content.constData();
        EXPECT_TRUE(back.isEmpty());
        EXPECT_EQ(damage.lines, 0);
    }
    // A line that holds no record loses that record only; the lines are numbered as in the file, the
    // signature's being 1, and each is kept as it stands.
    const QByteArray head = "PORTAVO-USB-LOG 1\r\n";
    const QByteArray good = "7,1,7,1,0,0,2024,3,5,7,9,0\r\n";
    const struct {
        const char* name;
        QByteArray content;
        qsizetype records;
        qint64 line;
        QByteArray text;
    } damagedCases[] = {
        {"five records and a cut-off last line", head + good.repeated(5) + "7,1,7,1,0,0,20", 5, 7,
         "7,1,7,1,0,0,20"},
        {"too few values", head + "1,2,3\r\n" + good, 1, 2, "1,2,3"},
        {"not a number", head + good + "1,2,3,4,5,6,7,8,9,10,11,x\r\n", 1, 3, "1,2,3,4,5,6,7,8,9,10,11,x"},
        {"too many values", head + "1,2,3,4,5,6,7,8,9,10,11,12,13\r\n", 0, 2,
         "1,2,3,4,5,6,7,8,9,10,11,12,13"},
        {"a value past 32 bits", head + "7,2147483648,7,1,0,0,2024,3,5,7,9,0\n" + good, 1, 2,
         "7,2147483648,7,1,0,0,2024,3,5,7,9,0"},
    };
    for (const auto& c : damagedCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(UsbLogFile::read(put(c.content), back, nullptr, &damage));
        EXPECT_EQ(back.size(), c.records);
        EXPECT_EQ(damage.lines, 1);
        ASSERT_EQ(damage.first.size(), 1);
        EXPECT_EQ(damage.first[0].number, c.line);
        EXPECT_EQ(damage.first[0].text, c.text);
    }
    // An empty line is none; of many damaged lines the first ten are kept.
    ASSERT_TRUE(UsbLogFile::read(put(head + "\r\n" + good), back, nullptr, &damage));
    EXPECT_EQ(back.size(), 1);
    EXPECT_EQ(damage.lines, 0);
    QByteArray many = head + good;
    for (int i = 0; i < 12; ++i)
        many += "x" + QByteArray::number(i) + "\r\n";
    ASSERT_TRUE(UsbLogFile::read(put(many), back, nullptr, &damage));
    EXPECT_EQ(back.size(), 1);
    EXPECT_EQ(damage.lines, 12);
    ASSERT_EQ(damage.first.size(), UsbLogFile::Damage::kKept);
    EXPECT_EQ(damage.first.back().number, 12);
    EXPECT_EQ(damage.first.back().text, "x9");
    // A clock read that is no day and time is the terminal's record all the same: the file is read whole,
    // its records as they stand, and the reader of the records judges them.
    const QList<std::array<qint32, 6>> clocks{
        {2024, 13, 5, 7, 9, 0}, {2024, 2, 30, 7, 9, 0}, {2024, 3, 5, 25, 9, 0}, {24, 3, 5, 7, 9, 0}};
    // Each clock is wrong in one way, month 13, February 30, hour 25 or a two-digit year, yet the
    // record reads back with those values.
    for (const auto& clock : clocks) {
        QByteArray content = "PORTAVO-USB-LOG 1\r\n7,1,7,1,0,0,2024,3,5,7,9,0\r\n7,2,7,1,0,0";
        for (const qint32 v : clock)
            content += ',' + QByteArray::number(v);
        content += "\r\n";
        ASSERT_TRUE(UsbLogFile::read(put(content), back)) << content.constData();
        ASSERT_EQ(back.size(), 2);
        EXPECT_EQ(back[0].v[Protocol::LogRecord::Year], 2024);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(back[1].v[Protocol::LogRecord::Year + i], clock[size_t(i)]) << content.constData();
    }
    // A missing file fails, while a file holding only the signature reads as success with no
    // records.
    EXPECT_FALSE(UsbLogFile::read(dir.filePath("missing.dat"), back));
    QFile empty(dir.filePath("empty.dat"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.write("PORTAVO-USB-LOG 1\r\n");
    empty.close();
    EXPECT_TRUE(UsbLogFile::read(empty.fileName(), back));
    EXPECT_TRUE(back.isEmpty());
}
