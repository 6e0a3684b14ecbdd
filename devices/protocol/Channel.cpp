#include "Channel.h"

#include "Messages.h"

#include <QAbstractSocket>
#include <QDeadlineTimer>
#include <QIODevice>

namespace Protocol {

namespace {
constexpr int kYieldSliceMs = 20;
constexpr int kMaxStaleFrames = 64;
} // namespace

Channel::Channel(QIODevice* device, qsizetype maxItems)
    : m_device(device), m_decoder(kMaxFrameBytes, maxItems) {
    m_sinceYield.start();
}

bool Channel::deviceAlive() const {
    if (!m_device || !m_device->isOpen())
        return false;
    if (auto* socket = qobject_cast<QAbstractSocket*>(m_device))
        return socket->state() == QAbstractSocket::ConnectedState || socket->bytesAvailable() > 0;
    return true;
}

void Channel::yieldWhenDue() {
    if (m_sinceYield.elapsed() >= kYieldSliceMs)
        yieldNow();
}

void Channel::yieldNow() {
    if (!m_yield)
        return;
    m_yield();
    m_sinceYield.restart(); // a box held open inside the hook is not counted against the next slice
}

int Channel::slice(const QDeadlineTimer& deadline) const {
    const qint64 left = deadline.remainingTime();
    const qint64 most = m_yield ? qMin<qint64>(kYieldSliceMs - m_sinceYield.elapsed(), left) : left;
    return int(qMax<qint64>(1, most));
}

bool Channel::waitForReadable(qint64 deadlineMs) {
    QDeadlineTimer deadline(deadlineMs);
    for (;;) {
        if (!deviceAlive())
            return false;
        // Bytes that the yield hook's event processing already read into the buffer, however long it held
        // the wait (a box that another window opened inside it, left open past the timeout).
        if (m_device->bytesAvailable() > 0)
            return true;
        if (deadline.hasExpired())
            return false;
        // The hook runs on time whether bytes came or not: a line that delivers a few bytes every few
        // milliseconds would otherwise hold the window for the whole reply.
        m_device->waitForReadyRead(slice(deadline));
        yieldWhenDue();
    }
}

Channel::Result Channel::exchange(QCborMap request, const FrameHandler& onFrame) {
    m_error.clear();
    if (!deviceAlive()) {
        m_error = QStringLiteral("link not open");
        return Result::WriteFailed;
    }
    const qint64 id = m_nextId++;
    request.insert(Key::Id, id);
    const QByteArray frame = encodeFrame(request);
    if (frame.size() - kHeaderBytes > kMaxFrameBytes) {
        m_error = QStringLiteral("request too large");
        return Result::WriteFailed;
    }
    if (m_device->write(frame) != frame.size()) {
        m_error = QStringLiteral("write failed: %1").arg(m_device->errorString());
        return Result::WriteFailed;
    }
    QDeadlineTimer writeDeadline(m_timeoutMs);
    while (m_device->bytesToWrite() > 0) {
        if (writeDeadline.hasExpired() || !deviceAlive()) {
            m_error = QStringLiteral("write timed out");
            return Result::WriteFailed;
        }
        m_device->waitForBytesWritten(slice(writeDeadline));
        // Each request that waits to go out gives the window a turn, however quick the peer: what the
        // operator did meanwhile (a close, a second click) is seen before the reply is taken.
        yieldNow();
    }

    int stale = 0;
    for (;;) {
        // Also between frames already read: a stream's frames may come faster than the handler takes them.
        yieldWhenDue();
        QCborMap reply;
        FrameDecoder::Status status = m_decoder.next(reply);
        while (status == FrameDecoder::Status::NeedMore) {
            // The timeout runs between frames, so a long stream is fine as long as it keeps coming.
            if (!waitForReadable(m_timeoutMs)) {
                m_error = deviceAlive() ? QStringLiteral("no reply in time") : QStringLiteral("link closed");
                m_decoder.clear();
                return Result::ReadFailed;
            }
            m_decoder.append(m_device->readAll());
            status = m_decoder.next(reply);
        }
        if (status == FrameDecoder::Status::Error) {
            m_error = m_decoder.errorText();
            m_decoder.clear();
            return Result::ReadFailed;
        }
        const qint64 replyId = reply.value(Key::Id).toInteger(-1);
        if (replyId != id) {
            // A late reply to an earlier request that timed out; skip a bounded number of them.
            if (replyId >= 0 && replyId < id && ++stale <= kMaxStaleFrames)
                continue;
            m_error = QStringLiteral("reply out of step");
            m_decoder.clear();
            return Result::ReadFailed;
        }
        if (!onFrame(reply)) {
            m_error = QStringLiteral("malformed reply");
            m_decoder.clear();
            return Result::ReadFailed;
        }
        if (!reply.value(Key::More).toBool())
            return Result::Ok;
    }
}

} // namespace Protocol
