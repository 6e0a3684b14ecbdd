#pragma once

#include "Frame.h"

#include <QCborMap>
#include <QString>
#include <functional>

class QIODevice;

namespace Protocol {

// The host side of one link: sends a request frame and waits, with a timeout, for its reply frames.
// While it waits it calls the yield hook every few milliseconds, so a window can keep painting.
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
    bool deviceAlive() const;

    QIODevice* m_device;
    FrameDecoder m_decoder;
    int m_timeoutMs = 10000;
    YieldHook m_yield;
    qint64 m_nextId = 1;
    QString m_error;
};

} // namespace Protocol
