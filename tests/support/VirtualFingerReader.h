#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <thread>
#include <vector>

class LibfprintReader;

// The fingerprint library's virtual image reader, fed by a test: the library is pointed at a socket of this
// object's own, and whenever the reader wants a finger the next scripted scan is sent: a finger image, or
// a device error. A finger is a made-up ridge pattern, the same for the same seed.
class VirtualFingerReader {
public:
    VirtualFingerReader();
    ~VirtualFingerReader();

    bool isValid() const { return m_dir.isValid(); }

    // How the windows reach their reader: called on every poll, it may return null while none is open.
    void watch(std::function<LibfprintReader*()> reader);

    void queueFinger(int seed, int presses);
    void queueDeviceError();
    int pending() const { return int(m_queue.size()); }

private:
    struct Scan {
        int seed = 0; // 0: a device error
    };
    void poll();
    void send(QByteArray bytes);

    QTemporaryDir m_dir;
    QTimer m_timer;
    std::function<LibfprintReader*()> m_reader;
    QList<Scan> m_queue;
    QElapsedTimer m_sinceSend;
    bool m_sawIdle = true;
    std::vector<std::thread> m_senders;
};
