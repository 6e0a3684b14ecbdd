/*
 * Owns one connection to a terminal: a TCP socket, a serial port or a device handed in. It
 * authenticates the connection with a greeting and a challenge proof, then carries request and
 * reply exchanges through a Channel. A transport failure or out-of-step reply closes the link, and
 * every exchange records a family code as the last code. Bulk lists (general log, operation log,
 * user ids) are streamed in full by a load call and handed out one entry at a time by the matching
 * next call. Enrolment reads batch the credentials that follow in the loaded user list and cache
 * them; any other request drops that cache.
 */
#include "TerminalLink.h"

#include <QCborArray>
#include <QDeadlineTimer>
#include <QSerialPort>
#include <QTcpSocket>
#include <limits>

using namespace Protocol;

namespace {
// Enrol number in the high 32 bits, backup in the low 32. The cast through quint32 keeps a
// negative value from sign-extending over the other half. For example, enrol 5 and backup 10 give
// 0x0000000500000000 | 0xA.
quint64 enrolKey(int enroll, int backup) {
    return (quint64(quint32(enroll)) << 32) | quint32(backup);
}
} // namespace

TerminalLink::TerminalLink(Family family) : m_family(family) {
    // Starting at the success code means GetLastError before any operation reports success.
    setSuccess();
}

TerminalLink::~TerminalLink() {
    close();
}

void TerminalLink::setTimeout(int milliseconds) {
    // Stored for channels made later by hello, and applied at once to a live one.
    m_timeoutMs = milliseconds;
    if (m_channel)
        m_channel->setTimeout(milliseconds);
}

void TerminalLink::setYieldHook(Channel::YieldHook hook) {
    m_yield = std::move(hook);
    if (m_channel)
        m_channel->setYieldHook(m_yield);
}

void TerminalLink::close() {
    // Clears every per-connection flag, including the other-family and password-refused results;
    // hello sets those again after its own close.
    m_authenticated = false;
    m_otherFamily.reset();
    m_passwordRefused = false;
    m_channel.reset();
    if (m_device) {
        // abort drops unsent data and ends the socket without waiting for an orderly close.
        if (auto* socket = qobject_cast<QTcpSocket*>(m_device.get()))
            socket->abort();
        m_device->close();
        m_device.reset();
    }
    dropCaches();
}

void TerminalLink::dropCaches() {
    m_enrolCache.clear();
}

bool TerminalLink::connectTcp(int machine, const QString& host, int port, int password,
                              int connectTimeoutMs) {
    close();
    requestProofKey(machine, QByteArray::number(password), true); // made while the line opens
    // The port is checked after the key request; a port out of range fails with InvalidParam and
    // no socket is made.
    if (port <= 0 || port > 65535) {
        m_lastCode = code(Fault::InvalidParam);
        return false;
    }
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(host, quint16(port));
    // At least 1 ms, so a zero or negative timeout still makes one attempt. The loop waits in
    // slices of at most 20 ms and yields between them, and it fails with NoLink once the deadline
    // passes or the socket falls back to unconnected.
    QDeadlineTimer deadline(qMax(1, connectTimeoutMs));
    while (socket->state() != QAbstractSocket::ConnectedState) {
        if (deadline.hasExpired() || socket->state() == QAbstractSocket::UnconnectedState) {
            m_lastCode = code(Fault::NoLink);
            return false;
        }
        socket->waitForConnected(int(qMin<qint64>(20, qMax<qint64>(1, deadline.remainingTime()))));
        if (m_yield && socket->state() != QAbstractSocket::ConnectedState)
            m_yield();
    }
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_device = std::move(socket);
    return hello(machine, password);
}

bool TerminalLink::connectSerial(int machine, const QString& portName, int baudRate, int password) {
    close();
    requestProofKey(machine, QByteArray::number(password), true); // made while the line opens
    auto port = std::make_unique<QSerialPort>(portName);
    // A baud rate of zero or less leaves the port's own default in place.
    if (baudRate > 0)
        port->setBaudRate(baudRate);
    // An empty name, as a negative COM number yields, fails here as NoLink.
    if (portName.isEmpty() || !port->open(QIODevice::ReadWrite)) {
        m_lastCode = code(Fault::NoLink);
        return false;
    }
    port->clear(); // drop bytes of an earlier session
    // A pulled or hung-up line reports its error at once but would stay open: close it, so the wait for a
    // reply ends now instead of spinning until the timeout.
    QObject::connect(port.get(), &QSerialPort::errorOccurred, port.get(),
                     [p = port.get()](QSerialPort::SerialPortError e) {
                         // A timeout error leaves the port open, so a slow line does not end the
                         // link; other errors close it.
                         if (e != QSerialPort::NoError && e != QSerialPort::TimeoutError && p->isOpen())
                             p->close();
                     });
    m_device = std::move(port);
    return hello(machine, password);
}

bool TerminalLink::connectDevice(int machine, std::unique_ptr<QIODevice> device, int password) {
    close();
    requestProofKey(machine, QByteArray::number(password), true); // made while the line opens
    // A null or unopened device fails as NoLink; the link only takes over an open one.
    if (!device || !device->isOpen()) {
        m_lastCode = code(Fault::NoLink);
        return false;
    }
    m_device = std::move(device);
    return hello(machine, password);
}

bool TerminalLink::hello(int machine, int password) {
    // The channel keeps only a raw pointer to the device; close resets the channel before the
    // device, so the channel never outlives it.
    m_channel = std::make_unique<Channel>(m_device.get());
    m_channel->setTimeout(m_timeoutMs);
    m_channel->setYieldHook(m_yield);
    m_machine = machine;
    // Made on a worker; the window keeps painting while it waits.
    const ProofKey key = proofKey(machine, QByteArray::number(password), m_yield);
    // exchange refuses any request while this is false; on failure, close sets it back.
    m_authenticated = true; // lets exchange() send the greeting itself
    // The password never travels: the terminal sends a fresh challenge, the answer proves the password.
    QCborMap args;
    args.insert(QStringLiteral("family"), familyName(m_family));
    Reply reply = exchange(QStringLiteral("Hello"), args, nullptr);
    // A terminal of another family refuses the greeting and names its own.
    std::optional<Family> other;
    Family named;
    // The family name is taken only from a refused greeting, and only when it differs from this
    // link's family.
    if (!reply.ok && familyFromName(reply.body.value(QStringLiteral("family")).toString(), named) &&
        named != m_family)
        other = named;
    const QByteArray challenge = reply.body.value(Key::Challenge).toByteArray();
    // A greeting that succeeds with a challenge of the wrong length is turned into a ReadFailed
    // failure, and no proof is sent.
    if (reply.ok && challenge.size() != kChallengeBytes) {
        reply.ok = false;
        m_lastCode = code(Fault::ReadFailed);
    }
    bool proofRefused = false;
    if (reply.ok) {
        QCborMap answer;
        // The answer is computed from the operation name, the machine number, the challenge and
        // the key derived from the password.
        answer.insert(Key::Answer, challengeAnswer(QLatin1StringView("Hello"), machine, challenge, key));
        reply = exchange(QStringLiteral("Prove"), answer, nullptr);
        // Only a Refused code on the proof marks the password as refused; a transport failure does
        // not.
        proofRefused = !reply.ok && m_lastCode == code(Fault::Refused);
    }
    if (!reply.ok) {
        // close clears the other-family and refused flags, so they are stored after it; the
        // failure code is kept across it.
        const int failure = m_lastCode;
        close();
        m_lastCode = failure;
        m_otherFamily = other;
        m_passwordRefused = proofRefused;
        return false;
    }
    return true;
}

TerminalLink::Reply TerminalLink::call(const QString& op, QCborMap args) {
    // Any request may change credentials on the terminal, so cached enrolments are dropped and a
    // later read asks again.
    dropCaches();
    return exchange(op, std::move(args), nullptr);
}

TerminalLink::Reply TerminalLink::stream(const QString& op, QCborMap args,
                                         const std::function<bool(const QCborMap&)>& onChunk) {
    dropCaches();
    return exchange(op, std::move(args), &onChunk);
}

TerminalLink::Reply TerminalLink::exchange(const QString& op, QCborMap args,
                                           const std::function<bool(const QCborMap&)>* onChunk) {
    Reply result;
    // A send gate that rejects the request is reported the same way as a missing link: NoLink,
    // with nothing sent.
    if (!m_authenticated || !m_channel || (m_gate && !m_gate(op, args))) {
        m_lastCode = result.code = code(Fault::NoLink);
        return result;
    }
    args.insert(Key::Op, op);
    // A machine number already in args, as TerminalControl::call inserts, wins over the one the
    // link connected with.
    if (!args.contains(Key::Machine))
        args.insert(Key::Machine, m_machine);
    QCborMap last;
    const Channel::Result r = m_channel->exchange(args, [&](const QCborMap& frame) {
        // Error frames skip the chunk callback and become the final frame. A callback that returns
        // false ends the channel exchange; its result then does not compare equal to Ok, and the
        // link closes below.
        if (onChunk && frame.value(Key::Ok).toBool(true) && !(*onChunk)(frame))
            return false;
        // Only the latest frame is kept; its fields decide the reply.
        last = frame;
        return true;
    });
    if (r != Channel::Result::Ok) {
        const int failure = code(r == Channel::Result::WriteFailed ? Fault::WriteFailed : Fault::ReadFailed);
        close(); // out of step: no later reply can be trusted
        m_lastCode = result.code = failure;
        return result;
    }
    result.ok = last.value(Key::Ok).toBool();
    result.end = last.value(Key::End).toBool();
    result.body = last;
    if (!result.ok) {
        const QCborValue c = last.value(Key::Code);
        // A refusal without an integer code is reported as Refused.
        result.code = c.isInteger() ? int(c.toInteger()) : code(Fault::Refused);
        m_lastCode = result.code;
    } else {
        setSuccess();
    }
    return result;
}

namespace {
QCborMap machineArgs(int machine) {
    QCborMap args;
    args.insert(Key::Machine, machine);
    return args;
}

// Reads a bulk stream into `records`. A terminal holds at most `most` of them and fills every frame but
// the last, so a longer stream, or a frame that says "more" without a record, is refused: whatever the
// peer sends, the host keeps no more than `most` records and one frame. A refused stream fails the call
// with the family's read code and closes the link. `endCode` becomes the code of the read after the last
// record.
template <typename Record, typename Unpack>
bool readStream(TerminalLink& link, const QString& op, int machine, QLatin1StringView field, qsizetype most,
                Unpack unpack, QList<Record>& records, int& endCode) {
    records.clear();
    // The end code stays EndOfData unless the final frame carries an integer "stop".
    endCode = link.code(Fault::EndOfData);
    const TerminalLink::Reply reply = link.stream(op, machineArgs(machine), [&](const QCborMap& frame) {
        bool ok = false;
        QList<Record> chunk = unpack(frame.value(field).toByteArray(), &ok);
        // The limit is checked before appending, so a frame that would push the list past `most`
        // is refused whole, and nothing of it is kept.
        if (!ok || records.size() + chunk.size() > most ||
            (chunk.isEmpty() && frame.value(Key::More).toBool()))
            return false;
        records.append(std::move(chunk));
        return true;
    });
    if (!reply.ok) {
        // A failed stream leaves an empty list, so the next call at once reports the end.
        records = {};
        return false;
    }
    const QCborValue stop = reply.body.value(QStringLiteral("stop"));
    if (stop.isInteger())
        endCode = int(stop.toInteger());
    return true;
}
} // namespace

bool TerminalLink::loadLog(int machine) {
    // The cursor is reset before the stream, so even a failed load restarts reading.
    m_logPos = 0;
    m_logLoaded = readStream(*this, QStringLiteral("ReadGeneralLogData"), machine, QLatin1StringView("recs"),
                             kMaxLogRecords, unpackRecords<LogRecord>, m_log, m_logEndCode);
    // The machine is recorded even when the load fails.
    m_logMachine = machine;
    return m_logLoaded;
}

void TerminalLink::setLocalLog(QList<LogRecord> records, int failCode) {
    m_log = std::move(records);
    m_logPos = 0;
    m_logEndCode = failCode;
    // -1 marks a log that no terminal supplied; nextLog reports failCode once all records are
    // read.
    m_logMachine = -1;
    m_logLoaded = true;
}

bool TerminalLink::nextLog(LogRecord& record) {
    if (m_logPos >= m_log.size()) {
        // Before any load, or after a failed one, the end reads as EndOfData rather than the
        // stored end code.
        m_lastCode = m_logLoaded ? m_logEndCode : code(Fault::EndOfData);
        return false;
    }
    record = m_log.at(m_logPos++);
    if (m_logPos == m_log.size()) {
        // Free the records once read; the cursor stays at the end.
        m_log.clear();
        m_logPos = 0;
    }
    return true;
}

bool TerminalLink::loadOpLog(int machine) {
    m_opLogPos = 0;
    return readStream(*this, QStringLiteral("ReadOperationLogData"), machine, QLatin1StringView("recs"),
                      kMaxOpLogRecords, unpackRecords<OpLogRecord>, m_opLog, m_opLogEndCode);
}

bool TerminalLink::nextOpLog(OpLogRecord& record) {
    // Unlike the general log, the operation log is kept after the last record, and reads past its
    // end keep returning the stream's end code.
    if (m_opLogPos >= m_opLog.size()) {
        m_lastCode = m_opLogEndCode;
        return false;
    }
    record = m_opLog.at(m_opLogPos++);
    return true;
}

bool TerminalLink::loadUsers(int machine) {
    m_userPos = 0;
    return readStream(*this, QStringLiteral("ReadAllUserID"), machine, QLatin1StringView("users"),
                      kMaxUserEntries, unpackUsers, m_users, m_usersEndCode);
}

bool TerminalLink::nextUser(UserEntry& entry) {
    if (m_userPos >= m_users.size()) {
        m_lastCode = m_usersEndCode;
        return false;
    }
    entry = m_users.at(m_userPos++);
    return true;
}

TerminalLink::Enrolment TerminalLink::enrolment(int machine, int enroll, int askedBackup) {
    // The face and fingerprint terminals list their password entry as 10 and answer it as 15 too.
    const int backup = m_family != Family::FKAttend && askedBackup == 15 ? 10 : askedBackup;
    const quint64 key = enrolKey(enroll, backup);
    // A cached entry is served once and then erased, and it sets the last code as a fresh reply
    // would.
    if (auto it = m_enrolCache.find(key); it != m_enrolCache.end()) {
        Enrolment e = std::move(*it);
        m_enrolCache.erase(it);
        m_lastCode = e.ok ? successCode() : e.code;
        return e;
    }
    // A miss drops the whole cache before a new batch is fetched.
    m_enrolCache.clear();
    // Ask for this credential and the ones the loaded list names after it.
    QList<qint32> keys{enroll, backup};
    qsizetype at = -1;
    // GetAllUserID has already moved past the entry it handed out, so the search starts one back.
    // For example, after the first GetAllUserID, m_userPos is 1 and the search starts at index 0.
    for (qsizetype i = qMax<qsizetype>(0, m_userPos - 1); i < m_users.size(); ++i) {
        if (m_users[i].enroll == enroll && m_users[i].backup == backup) {
            at = i;
            break;
        }
    }
    if (at >= 0) {
        // keys holds enrol and backup pairs, so at most kTemplatesPerBatch credentials are asked
        // for, the requested one included. A credential not found in the list is asked for alone.
        for (qsizetype i = at + 1; i < m_users.size() && keys.size() < kTemplatesPerBatch * 2; ++i)
            keys << m_users[i].enroll << m_users[i].backup;
    }
    QCborMap args = machineArgs(machine);
    args.insert(QStringLiteral("keys"), packWords(keys));
    Enrolment first;
    const Reply reply = exchange(QStringLiteral("GetEnrollData"), args, nullptr);
    if (!reply.ok) {
        first.code = reply.code;
        return first;
    }
    const QCborArray items = reply.body.value(QStringLiteral("items")).toArray();
    // The reply must have one item per pair; otherwise it fails with ReadFailed and nothing is
    // cached.
    if (items.size() != keys.size() / 2) {
        first.code = m_lastCode = code(Fault::ReadFailed);
        return first;
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QCborMap item = items.at(i).toMap();
        Enrolment e;
        e.ok = item.value(Key::Ok).toBool();
        // An item without a code gets Refused; the code only matters when ok is false.
        e.code = int(item.value(Key::Code).toInteger(code(Fault::Refused)));
        e.privilege = int(item.value(QStringLiteral("p")).toInteger());
        e.password = int(item.value(QStringLiteral("pw")).toInteger());
        const QCborValue tpl = item.value(QStringLiteral("tpl"));
        // Only a CBOR byte string counts as a template; a missing or null value means none.
        e.hasTemplate = tpl.isByteArray();
        if (e.hasTemplate)
            e.words = unpackWords(tpl.toByteArray());
        // Item 0 answers the credential that was asked for; the rest go to the cache under their
        // own keys.
        if (i == 0)
            first = std::move(e);
        else
            m_enrolCache.insert(enrolKey(keys[2 * i], keys[2 * i + 1]), std::move(e));
    }
    m_lastCode = first.ok ? successCode() : first.code;
    return first;
}

bool templateWordsFromVariant(const QVariant& value, QList<qint32>& words) {
    words.clear();
    // An exact QList<qint32> is taken as it is. A QVariantList must hold only integers within
    // qint32, and any other type is refused. An empty list of either kind gives no words and
    // succeeds.
    if (value.metaType() == QMetaType::fromType<QList<qint32>>()) {
        words = value.value<QList<qint32>>();
        return true;
    }
    if (value.metaType() == QMetaType::fromType<QVariantList>()) {
        for (const QVariant& v : value.toList()) {
            bool ok = false;
            const qint64 n = v.toLongLong(&ok);
            // A value that does not convert, or one out of range such as 2147483648, refuses the
            // whole list.
            if (!ok || n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
                return false;
            words.append(qint32(n));
        }
        return true;
    }
    return false;
}

QVariant templateWordsToVariant(const QList<qint32>& words) {
    // Stores the list as QList<qint32>, the type templateWordsFromVariant takes without
    // conversion.
    return QVariant::fromValue(words);
}
