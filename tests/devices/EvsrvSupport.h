#pragma once

#include "FreePort.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>
#include <functional>
#include <malloc.h>

// A thread for the terminal side of a test (pushers, dialers, a terminal host), so the program side can
// run on the test's own thread as it does in the program.
class TerminalThread {
public:
    TerminalThread() {
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        m_thread.start();
    }
    ~TerminalThread() {
        run([this] { qDeleteAll(m_context->children()); });
        QMetaObject::invokeMethod(
            m_context, [this] { m_context->deleteLater(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    // Runs f on the terminal thread and waits for it.
    void run(const std::function<void()>& f) {
        QMetaObject::invokeMethod(m_context, f, Qt::BlockingQueuedConnection);
    }
    QObject* context() const { return m_context; }

private:
    QThread m_thread;
    QObject* m_context;
};

// Processes events until the condition holds or the time is up.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

// A memory bound holds for the program as built for use; a sanitizer's bookkeeping (freed blocks held
// back, shadow memory) adds its own, so a sanitized build allows this many times as much.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kMemoryBoundFactor = 4;
extern "C" void __sanitizer_purge_allocator();
#else
constexpr qint64 kMemoryBoundFactor = 1;
#endif

// Gives freed blocks back to the system before a sample, so it counts what is held, not what the allocator
// keeps (the sanitizer's quarantine of freed blocks alone may hold 256 MB).
inline void releaseFreedMemory() {
    malloc_trim(0);
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_purge_allocator();
#endif
}

// This process's resident memory, for tests that bound what a peer can make the program hold.
inline qint64 residentBytes() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().split(' ').value(1).toLongLong() * 4096;
}

// Passes TCP connections on to a port and keeps every byte that crossed, both ways.
class WireTap : public QObject {
public:
    WireTap(quint16 target, QObject* parent) : QObject(parent), m_target(target) {
        m_server = new QTcpServer(this);
        m_server->listen(QHostAddress::LocalHost, 0);
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* in = m_server->nextPendingConnection()) {
                auto* out = new QTcpSocket(in);
                const auto pass = [this](QTcpSocket* from, QTcpSocket* to) {
                    if (to->state() != QAbstractSocket::ConnectedState)
                        return;
                    const QByteArray bytes = from->readAll();
                    m_bytes += bytes;
                    to->write(bytes);
                };
                connect(in, &QTcpSocket::readyRead, out, [=] { pass(in, out); });
                connect(out, &QTcpSocket::connected, out, [=] { pass(in, out); });
                connect(out, &QTcpSocket::readyRead, in, [=] { pass(out, in); });
                connect(in, &QTcpSocket::disconnected, out, &QTcpSocket::disconnectFromHost);
                connect(out, &QTcpSocket::disconnected, in, &QTcpSocket::disconnectFromHost);
                connect(in, &QTcpSocket::disconnected, in, &QObject::deleteLater);
                out->connectToHost(QHostAddress::LocalHost, m_target);
            }
        });
    }
    quint16 port() const { return m_server->serverPort(); }
    QByteArray bytes() const { return m_bytes; }

private:
    quint16 m_target;
    QTcpServer* m_server = nullptr;
    QByteArray m_bytes;
};
