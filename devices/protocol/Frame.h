#pragma once

#include <QByteArray>
#include <QCborMap>
#include <QString>

// One frame: a 4-byte big-endian length, then that many bytes holding one CBOR map.
namespace Protocol {

constexpr qsizetype kHeaderBytes = 4;
constexpr qsizetype kMaxFrameBytes = 4 * 1024 * 1024; // body limit, both directions
// Containers and tags nested in a body, its own map the first: the protocol uses 3, the emulator's
// control channel 5.
constexpr int kMaxNesting = 8;

QByteArray encodeFrame(const QCborMap& body);

// Splits a byte stream into frames. After an error the stream is out of step and must be dropped.
class FrameDecoder {
public:
    enum class Status { NeedMore, Frame, Error };

    // A frame whose body is longer than maxBodyBytes is refused as soon as its length is read.
    explicit FrameDecoder(qsizetype maxBodyBytes = kMaxFrameBytes) : m_maxBody(maxBodyBytes) {}

    void append(const QByteArray& bytes) { m_buffer.append(bytes); }
    Status next(QCborMap& frame);
    QString errorText() const { return m_error; }
    qsizetype buffered() const { return m_buffer.size() - m_offset; }
    void clear();

private:
    qsizetype m_maxBody;
    QByteArray m_buffer;
    qsizetype m_offset = 0;
    QString m_error;
    bool m_failed = false;
};

} // namespace Protocol
