/*
 * Builds the emulator's site from the test's terminal setups and runs it on a thread of its own.
 * The constructor starts that thread with a context object on it. startEmulator creates and starts
 * the Emulator there through blocking queued calls, then records each terminal's port and line and
 * connects the control channel from the test's thread. stopEmulator deletes the emulator on the
 * same thread, restart runs the two in turn, and m_ok keeps the outcome of the last start.
 */
#include "EmulatorFixture.h"

#include "Emulator.h"

#include <QDir>
#include <QMetaObject>

using Protocol::Family;

EmulatorFixture::TerminalSetup EmulatorFixture::terminal(Family family, const QString& name, int machineNumber) {
    TerminalSetup s;
    s.name = name;
    s.family = family;
    s.machineNumber = machineNumber;
    s.model = family == Family::FKAttend ? QStringLiteral("K27-K28-K29-K280")
              : family == Family::SBXPC  ? QStringLiteral("Face Terminal")
                                         : QStringLiteral("Fingerprint Terminal");
    s.serial = QStringLiteral("SN-%1").arg(name);
    s.productCode = QStringLiteral("PC-%1").arg(name);
    return s;
}

EmulatorFixture::EmulatorFixture(QList<TerminalSetup> terminals, bool keepState)
    : m_setups(std::move(terminals)), m_keepState(keepState) {
    m_thread.setObjectName(QStringLiteral("emulator"));
    m_thread.start();
    // Moved to m_thread, so invokeMethod on it runs lambdas there; the finished connection deletes
    // it on that thread once the thread ends.
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_ok = startEmulator();
}

EmulatorFixture::~EmulatorFixture() {
    // The emulator is deleted through a blocking call before the thread is told to quit, because a
    // blocking call to a thread no longer running its loop would not return.
    stopEmulator();
    m_thread.quit();
    m_thread.wait();
}

QString EmulatorFixture::stateFile() const {
    return m_keepState ? QDir(m_dir.path()).filePath(QStringLiteral("emulator.state")) : QString();
}

bool EmulatorFixture::startEmulator() {
    SiteConfig site;
    site.stateFile = stateFile();
    for (const TerminalSetup& s : std::as_const(m_setups)) {
        TerminalConfig c;
        c.name = s.name;
        c.family = s.family;
        c.model = s.model;
        c.machineNumber = s.machineNumber;
        c.password = s.password;
        c.serial = s.serial;
        c.productCode = s.productCode;
        c.p2s = s.p2s;
        // On the first start m_ports is empty and port() gives 0; after a restart it gives the
        // port the emulator reported at the last good start.
        c.port = port(s.name); // the same port again after a restart
        if (s.serialLine)
            c.serialLine = QDir(m_dir.path()).filePath(s.name + QStringLiteral(".tty"));
        site.terminals.append(c);
    }
    // Likewise 0 on the first start, and the last reported control port on a restart.
    site.controlPort = m_controlPort;
    bool started = false;
    // The blocking connection holds this thread until the lambda has run on m_thread, so site and
    // started, captured by reference, outlive the call.
    QMetaObject::invokeMethod(
        m_context,
        [&] {
            m_emulator = new Emulator(site);
            started = m_emulator->start(m_error);
            if (started) {
                // The lists are refilled only on success, so a failed restart keeps the ports of
                // the last good start.
                m_ports.clear();
                m_lines.clear();
                for (const TerminalConfig& t : m_emulator->terminals()) {
                    m_ports.append({t.name, quint16(t.port)});
                    m_lines.append({t.name, t.serialLine});
                }
                m_controlPort = m_emulator->controlPort();
            }
        },
        Qt::BlockingQueuedConnection);
    if (!started)
        return false;
    // On failure m_error takes the control channel's text instead of the emulator's.
    if (!m_control.connectTo(address(), m_controlPort)) {
        m_error = m_control.errorText();
        return false;
    }
    return true;
}

void EmulatorFixture::stopEmulator() {
    // Returns early only when no Emulator object exists; one whose start failed is still deleted
    // here.
    if (!m_emulator)
        return;
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            delete m_emulator;
            m_emulator = nullptr;
        },
        Qt::BlockingQueuedConnection);
}

bool EmulatorFixture::restart() {
    stopEmulator();
    m_ok = startEmulator();
    return m_ok;
}

quint16 EmulatorFixture::port(const QString& name) const {
    // Linear search by name; an unknown name gives 0, as an unknown line gives an empty path
    // below.
    for (const auto& [n, p] : m_ports) {
        if (n == name)
            return p;
    }
    return 0;
}

QString EmulatorFixture::serialLine(const QString& name) const {
    for (const auto& [n, l] : m_lines) {
        if (n == name)
            return l;
    }
    return {};
}
