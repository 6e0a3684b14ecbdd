#include "Frame.h"

#include <QCborStreamReader>
#include <QCborValue>
#include <QtEndian>

namespace Protocol {

QByteArray encodeFrame(const QCborMap& body) {
    const QByteArray cbor = QCborValue(body).toCbor();
    QByteArray out(kHeaderBytes, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(cbor.size()), out.data());
    out.append(cbor);
    return out;
}

void FrameDecoder::clear() {
    m_buffer.clear();
    m_offset = 0;
    m_error.clear();
    m_failed = false;
}

FrameDecoder::Status FrameDecoder::next(QCborMap& frame) {
    if (m_failed)
        return Status::Error;
    const qsizetype available = m_buffer.size() - m_offset;
    if (available < kHeaderBytes) {
        if (m_offset > 0) {
            m_buffer.remove(0, m_offset);
            m_offset = 0;
        }
        return Status::NeedMore;
    }
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData() + m_offset);
    if (length == 0 || length > quint64(m_maxBody)) {
        m_failed = true;
        m_error = length == 0 ? QStringLiteral("empty frame")
                              : QStringLiteral("oversized frame (%1 bytes)").arg(length);
        return Status::Error;
    }
    if (available < kHeaderBytes + qsizetype(length)) {
        if (m_offset > 0) {
            m_buffer.remove(0, m_offset);
            m_offset = 0;
        }
        return Status::NeedMore;
    }
    const QByteArray body = m_buffer.mid(m_offset + kHeaderBytes, length);
    m_offset += kHeaderBytes + length;
    if (m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    }
    QCborStreamReader reader(body);
    const QCborValue value = QCborValue::fromCbor(reader);
    if (reader.lastError() != QCborError::NoError || reader.currentOffset() != body.size()) {
        m_failed = true;
        m_error = reader.lastError() != QCborError::NoError
                      ? QStringLiteral("malformed frame: %1").arg(reader.lastError().toString())
                      : QStringLiteral("malformed frame: bytes after the map");
        return Status::Error;
    }
    if (!value.isMap()) {
        m_failed = true;
        m_error = QStringLiteral("frame is not a map");
        return Status::Error;
    }
    frame = value.toMap();
    return Status::Frame;
}

} // namespace Protocol
