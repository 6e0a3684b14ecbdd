#pragma once

#include "Frame.h"

#include <QCborMap>
#include <QElapsedTimer>
#include <QString>
#include <functional>

class QDeadlineTimer;
class QIODevice;

namespace Protocol {

// The host side of one link: sends a request frame and waits, with a timeout, for its reply frames.
// While it waits, writes or hands over reply frames it calls the yield hook once every 20 ms, whether or not
// bytes came meanwhile, so a window keeps painting.
class Channel {
public:
    enum class Result { Ok, WriteFailed, ReadFailed };
    using YieldHook = std::function<void()>;
    // Called for every reply frame of the request; return false to stop reading (the link is then out of
    // step).
    using FrameHandler = std::function<bool(const QCborMap&)>;

    // Reply bodies are read with the item bound of any frame unless the caller trusts its peer with more.
    explicit Channel(QIODevice* device, qsizetype maxItems = kMaxItems);

    void setTimeout(int milliseconds) { m_timeoutMs = milliseconds; }
    int timeout() const { return m_timeoutMs; }
    void setYieldHook(YieldHook hook) { m_yield = std::move(hook); }

    // Sends the request (an "id" is added) and hands each reply frame to onFrame until one has no "more".
    Result exchange(QCborMap request, const FrameHandler& onFrame);
    QString errorText() const { return m_error; }

private:
    bool waitForReadable(qint64 deadlineMs);
    // Calls the yield hook when a slice has passed since its last call.
    void yieldWhenDue();
    void yieldNow();
    // How long a wait may block: to the deadline, and to the next call of the yield hook.
    int slice(const QDeadlineTimer& deadline) const;
    bool deviceAlive() const;

    QIODevice* m_device;
    FrameDecoder m_decoder;
    int m_timeoutMs = 10000;
    YieldHook m_yield;
    QElapsedTimer m_sinceYield;
    qint64 m_nextId = 1;
    QString m_error;
};

} // namespace Protocol
