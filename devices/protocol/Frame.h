#pragma once

#include <QByteArray>
#include <QCborMap>
#include <QString>

// One frame: a 4-byte big-endian length, then that many bytes holding one CBOR map.
namespace Protocol {

constexpr qsizetype kHeaderBytes = 4;
constexpr qsizetype kMaxFrameBytes = 4 * 1024 * 1024; // body limit, both directions
// Containers nested in a body, its own map the first: the protocol uses 3, the emulator's
// control channel 5.
constexpr int kMaxNesting = 8;
// Data items in a body (every container, key, value and list item, its own map the first). The largest
// frame of the protocol, a template batch of 256, holds 2,311; records, users and words travel packed in
// byte strings. A body of this many items builds in a few milliseconds, where one container of two million
// took a second, and a look-up in it scanned them all.
constexpr qsizetype kMaxItems = 65536;

QByteArray encodeFrame(const QCborMap& body);

// Splits a byte stream into frames. After an error the stream is out of step and must be dropped.
// Every body is refused that holds a tag or a length left open (no frame is written with either).
class FrameDecoder {
public:
    enum class Status { NeedMore, Frame, Error };
    // The map keys a body may hold: any, or text only.
    enum class Keys { Any, Text };

    // A frame whose body is longer than maxBodyBytes is refused as soon as its length is read, one of more
    // than maxItems items once the walk counts past them, one with a key of another kind once it is met.
    explicit FrameDecoder(qsizetype maxBodyBytes = kMaxFrameBytes, qsizetype maxItems = kMaxItems,
                          Keys keys = Keys::Any)
        : m_maxBody(maxBodyBytes), m_maxItems(maxItems), m_keys(keys) {}

    void append(const QByteArray& bytes) { m_buffer.append(bytes); }
    Status next(QCborMap& frame);
    QString errorText() const { return m_error; }
    qsizetype buffered() const { return m_buffer.size() - m_offset; }
    void clear();

private:
    qsizetype m_maxBody;
    qsizetype m_maxItems;
    Keys m_keys;
    QByteArray m_buffer;
    qsizetype m_offset = 0;
    QString m_error;
    bool m_failed = false;
};

} // namespace Protocol
