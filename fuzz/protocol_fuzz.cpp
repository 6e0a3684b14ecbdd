// Feeds random, truncated and oversized bytes to the decoding of the host port (frames, live events,
// P2S greetings, datagrams), of a terminal's checks of the host's answers, and of the terminal link (reply
// frames of a request, record streams, word buffers). Nothing may crash, read out of bounds, hit undefined
// behaviour or wait.
#include "Channel.h"
#include "Frame.h"
#include "LiveEvents.h"
#include "Messages.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QIODevice>
#include <QtEndian>
#include <cstdint>

namespace {

// A terminal's side of a link that answers with the fuzzer's bytes and then hangs up.
class ReplyBytes : public QIODevice {
public:
    explicit ReplyBytes(QByteArray bytes) : m_bytes(std::move(bytes)) { open(QIODevice::ReadWrite); }
    qint64 bytesAvailable() const override { return m_bytes.size() - m_pos + QIODevice::bytesAvailable(); }
    bool waitForReadyRead(int) override {
        if (m_pos < m_bytes.size())
            return true;
        close();
        return false;
    }

protected:
    qint64 readData(char* data, qint64 most) override {
        const qint64 n = qMin(most, m_bytes.size() - m_pos);
        memcpy(data, m_bytes.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char*, qint64 size) override { return size; }

private:
    QByteArray m_bytes;
    qint64 m_pos = 0;
};

void touchEvent(const QCborMap& map) {
    // One key for every input: a derivation per input would leave no time for the decoding.
    static const Protocol::ProofKey key = Protocol::proofKey(1, 0);
    LiveEvents::Event event;
    if (LiveEvents::fromMap(map, event))
        (void)LiveEvents::proven(LiveEvents::toMap(event), key);
    qint32 machine = 0;
    QByteArray challenge;
    (void)LiveEvents::readP2SHello(map, machine);
    (void)LiveEvents::readP2SChallenge(map, challenge);
    (void)LiveEvents::p2sAnswerProves(map, machine, QByteArray(Protocol::kChallengeBytes, 'c'), key);
    // A terminal's checks of the host's answers.
    (void)LiveEvents::readAck(map, map.value(QStringLiteral("session")).toInteger(), key);
    (void)LiveEvents::answerProves(map, QByteArray(Protocol::kProofBytes, 'e'), key);
}

// What the host takes from a reply frame: records, user lists, words, texts, numbers.
bool touchReply(const QCborMap& frame) {
    bool ok = false;
    (void)Protocol::unpackRecords<Protocol::LogRecord>(frame.value(QStringLiteral("recs")).toByteArray(),
                                                       &ok);
    (void)Protocol::unpackRecords<Protocol::OpLogRecord>(frame.value(QStringLiteral("recs")).toByteArray(),
                                                         &ok);
    (void)Protocol::unpackUsers(frame.value(QStringLiteral("users")).toByteArray(), &ok);
    (void)Protocol::unpackWords(frame.value(QStringLiteral("data")).toByteArray());
    const QCborArray items = frame.value(QStringLiteral("items")).toArray();
    for (const QCborValue& item : items)
        (void)Protocol::unpackWords(item.toMap().value(QStringLiteral("tpl")).toByteArray());
    (void)frame.value(Protocol::Key::Code).toInteger();
    touchEvent(frame);
    return true;
}

QByteArray header(quint32 length) {
    QByteArray out(int(Protocol::kHeaderBytes), Qt::Uninitialized);
    qToBigEndian<quint32>(length, out.data());
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const int mode = data[0] % 4;
    const int split = data[1];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));

    switch (mode) {
    case 0: {
        // The host port's TCP side: a byte stream, arriving in pieces.
        Protocol::FrameDecoder decoder = LiveEvents::messageDecoder();
        const qsizetype piece = qMax(1, split);
        for (qsizetype at = 0; at < bytes.size(); at += piece) {
            decoder.append(bytes.mid(at, piece));
            QCborMap frame;
            Protocol::FrameDecoder::Status status;
            while ((status = decoder.next(frame)) == Protocol::FrameDecoder::Status::Frame)
                touchEvent(frame);
            if (status == Protocol::FrameDecoder::Status::Error)
                break;
        }
        break;
    }
    case 1: {
        // The host port's UDP side: one datagram holding one frame, as bytes came, or its body alone.
        Protocol::FrameDecoder decoder = LiveEvents::messageDecoder();
        decoder.append(split % 2 ? bytes : header(quint32(bytes.size())) + bytes);
        QCborMap frame;
        if (decoder.next(frame) == Protocol::FrameDecoder::Status::Frame)
            touchEvent(frame);
        break;
    }
    case 2: {
        // The terminal link: the reply bytes to one request, as they came.
        ReplyBytes line(bytes);
        Protocol::Channel channel(&line);
        channel.setTimeout(1);
        (void)channel.exchange(QCborMap{{Protocol::Key::Op, QStringLiteral("ReadGeneralLogData")}},
                               touchReply);
        break;
    }
    case 3: {
        // The terminal link: a well-framed reply body with the right id, truncated or claiming more.
        // Read as the host reads it: the bytes may be as costly to build as any peer's.
        QByteArray body = bytes;
        Protocol::FrameDecoder decoder;
        decoder.append(header(quint32(body.size())) + body);
        QCborMap map;
        if (decoder.next(map) == Protocol::FrameDecoder::Status::Frame) {
            map.insert(Protocol::Key::Id, 1);
            body = QCborValue(map).toCbor();
        }
        quint32 length = quint32(body.size());
        if (split % 3 == 1)
            length += quint32(split) << 16; // claims more than comes, up to past the limit
        else if (split % 3 == 2)
            body.chop(qMin<qsizetype>(body.size(), split / 3));
        ReplyBytes line(header(length) + body);
        Protocol::Channel channel(&line);
        channel.setTimeout(1);
        (void)channel.exchange(QCborMap{{Protocol::Key::Op, QStringLiteral("ReadAllUserID")}}, touchReply);
        break;
    }
    }
    return 0;
}
