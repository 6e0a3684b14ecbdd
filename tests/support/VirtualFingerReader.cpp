/*
 * Feeds the fingerprint library's virtual image reader from a queue of scripted scans. The
 * constructor points FP_VIRTUAL_IMAGE at a socket path in its own temporary folder and polls every
 * 5 ms on the event loop. When the watched reader wants a finger, a poll takes the next scan and
 * builds either an image message or an error header. A new thread connects to the socket and
 * writes the message. The sender threads are joined only in the destructor.
 */
#include "VirtualFingerReader.h"

#include "LibfprintReader.h"

#include <QtMath>
#include <cstdlib>
#include <random>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 360;

// Loops of ridges, broken in many places so that the library finds ridge endings to match on.
QByteArray fingerImage(int seed) {
    QByteArray pixels(kWidth * kHeight, '\0');
    // The centre shifts by seed % 7 pixels: seed 11 gives cx = 128 + 4 = 132.
    const double cx = kWidth / 2.0 + seed % 7;
    const double cy = kHeight * 0.45;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double dx = x - cx;
            const double dy = (y - cy) * 1.2;
            // Perturbing the radius by 6·sin(3θ + seed) bends the rings into three-lobed loops
            // whose phase depends on the seed.
            const double r = std::sqrt(dx * dx + dy * dy) + 6 * std::sin(std::atan2(dy, dx) * 3 + seed);
            // Ridges repeat every 9 pixels of r, with grey values from 8 to 248.
            pixels[y * kWidth + x] = char(128 + 120 * std::sin(2 * M_PI * r / 9.0));
        }
    // Seeding the generator with the seed makes the blots, and so the whole image, the same for
    // the same seed.
    std::mt19937 random(seed);
    // 400 blots of 7×7 pixels, clipped at the edges, are set to 248, the brightest ridge value, to
    // break the ridges.
    for (int i = 0; i < 400; ++i) {
        const int bx = int(random() % kWidth);
        const int by = int(random() % kHeight);
        for (int y = std::max(0, by - 3); y < std::min(kHeight, by + 4); ++y)
            for (int x = std::max(0, bx - 3); x < std::min(kWidth, bx + 4); ++x)
                pixels[y * kWidth + x] = char(248);
    }
    return pixels;
}

// Two 32-bit integers in native byte order: width and height, or the error code and 0.
QByteArray header(qint32 first, qint32 second) {
    QByteArray bytes(8, '\0');
    memcpy(bytes.data(), &first, 4);
    memcpy(bytes.data() + 4, &second, 4);
    return bytes;
}

} // namespace

VirtualFingerReader::VirtualFingerReader() {
    qputenv("FP_VIRTUAL_IMAGE", m_dir.filePath(QStringLiteral("reader.sock")).toLocal8Bit());
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
    m_timer.start();
}

VirtualFingerReader::~VirtualFingerReader() {
    m_timer.stop();
    // Each sender sleeps 300 ms before closing, so the destructor may wait that long per thread.
    for (std::thread& t : m_senders)
        t.join();
    qunsetenv("FP_VIRTUAL_IMAGE");
}

void VirtualFingerReader::watch(std::function<LibfprintReader*()> reader) {
    m_reader = std::move(reader);
}

void VirtualFingerReader::queueFinger(int seed, int presses) {
    for (int i = 0; i < presses; ++i)
        m_queue.append(Scan{seed});
}

void VirtualFingerReader::queueDeviceError() {
    m_queue.append(Scan{0});
}

void VirtualFingerReader::poll() {
    LibfprintReader* reader = m_reader ? m_reader() : nullptr;
    if (!reader || m_queue.isEmpty())
        return;
    const bool wants = reader->wantsFinger();
    if (!wants) {
        m_sawIdle = true;
        return;
    }
    // One scan for each time the reader asks; a scan it lost is sent again after a while.
    if (!m_sawIdle && m_sinceSend.isValid() && m_sinceSend.elapsed() < 4000)
        return;
    const Scan scan = m_queue.takeFirst();
    const QByteArray pixels = scan.seed ? fingerImage(scan.seed) : QByteArray();
    send(scan.seed ? header(kWidth, kHeight) + pixels : header(-2, 0)); // -2: a fatal device error
    m_sawIdle = false;
    m_sinceSend.start();
}

void VirtualFingerReader::send(QByteArray bytes) {
    const QByteArray path = qgetenv("FP_VIRTUAL_IMAGE");
    // The reader reads on this thread's event loop, so the writing happens beside it.
    m_senders.emplace_back([path, bytes] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
        // On a failed connect the scan is dropped; it has already left the queue.
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            if (fd >= 0)
                ::close(fd);
            return;
        }
        qsizetype written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
            if (n <= 0)
                break;
            written += n;
        }
        // Held open a moment so the reader takes the whole scan before it sees the end.
        usleep(300 * 1000);
        ::close(fd);
    });
}
