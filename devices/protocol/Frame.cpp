#include "Frame.h"

#include <QCborStreamReader>
#include <QCborValue>
#include <QtEndian>

namespace Protocol {

namespace {

// Walks the item at the reader without building it and says why building it would cost more than reading
// its bytes: a tag (the protocol writes none, and the build interprets some, a date-time text parsed as a
// time), a length left open (every frame is written with definite lengths, and the build appends a string
// sent in chunks chunk by chunk: four million empty ones took a quarter of a second), nesting past
// kMaxNesting, more than maxItems items in the whole body (counted in `items`: one container of millions
// took a second to build and each look-up scanned it), a map key other than text where only text keys are
// taken, or a container or string that declares more than the body holds (the build reserves what is
// declared, level by level). Empty when none; errors of the encoding itself stay with the reader.
struct Walk {
    qint64 size;
    qsizetype maxItems;
    bool textKeys;
    qsizetype items = 0;

    QString costFault(QCborStreamReader& reader, int depth, bool isKey) {
        if (reader.isTag())
            return QStringLiteral("a tag, which no frame holds");
        if (reader.lastError() != QCborError::NoError)
            return {};
        if (isKey && textKeys && !reader.isString())
            return QStringLiteral("a key that is not text");
        const bool sized = reader.isContainer() || reader.isString() || reader.isByteArray();
        if (sized && !reader.isLengthKnown())
            return QStringLiteral("a length left open, which no frame holds");
        const auto tooMany = [this] { return QStringLiteral("more than %1 items").arg(maxItems); };
        if (++items > maxItems)
            return tooMany();
        const quint64 left = quint64(size - reader.currentOffset());
        if (reader.isContainer()) {
            if (++depth > kMaxNesting)
                return QStringLiteral("nested deeper than %1 levels").arg(kMaxNesting);
            const bool map = reader.isMap();
            const quint64 each = map ? 2 : 1;
            // Every item takes a byte at least, a pair two.
            if (reader.length() > left / each)
                return QStringLiteral("%1 declared in %2 bytes")
                    .arg(map ? QStringLiteral("%1 pairs").arg(reader.length())
                             : QStringLiteral("%1 items").arg(reader.length()))
                    .arg(left);
            if (reader.length() > quint64(maxItems - items) / each)
                return tooMany();
            if (!reader.enterContainer())
                return {};
            for (bool key = map; reader.lastError() == QCborError::NoError && reader.hasNext();
                 key = map && !key) {
                const QString fault = costFault(reader, depth, key);
                if (!fault.isEmpty())
                    return fault;
            }
            if (reader.lastError() == QCborError::NoError)
                reader.leaveContainer();
            return {};
        }
        if (reader.isString() || reader.isByteArray()) {
            if (reader.length() > left)
                return QStringLiteral("a string of %1 bytes declared in %2").arg(reader.length()).arg(left);
            // Skipped, not read: the build checks the text, so it is not decoded twice.
            char skipped;
            while (reader.readStringChunk(&skipped, 1).status == QCborStreamReader::Ok) {
            }
            return {};
        }
        reader.next();
        return {};
    }
};

} // namespace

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
    const auto refuse = [this](const QString& why) {
        m_failed = true;
        m_error = why;
        return Status::Error;
    };
    const auto malformed = [&body](QCborStreamReader& reader) {
        if (reader.lastError() != QCborError::NoError)
            return QStringLiteral("malformed frame: %1").arg(reader.lastError().toString());
        return reader.currentOffset() != body.size() ? QStringLiteral("malformed frame: bytes after the map")
                                                     : QString();
    };
    // Walked first, at the cost of reading it: only a well-formed body that holds what it declares, within
    // the bounds, is built, so the build costs about what the walk did.
    QCborStreamReader walk(body);
    Walk costs{body.size(), m_maxItems, m_keys == Keys::Text};
    if (const QString fault = costs.costFault(walk, 0, false); !fault.isEmpty())
        return refuse(QStringLiteral("malformed frame: %1").arg(fault));
    if (const QString why = malformed(walk); !why.isEmpty())
        return refuse(why);
    QCborStreamReader reader(body);
    const QCborValue value = QCborValue::fromCbor(reader);
    if (const QString why = malformed(reader); !why.isEmpty())
        return refuse(why);
    if (!value.isMap())
        return refuse(QStringLiteral("frame is not a map"));
    frame = value.toMap();
    return Status::Frame;
}

} // namespace Protocol
