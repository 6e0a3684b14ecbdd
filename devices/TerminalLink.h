#pragma once

#include "protocol/Channel.h"
#include "protocol/Messages.h"

#include <QCborMap>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

class QIODevice;

// The link of one device control to one terminal: opens TCP or a serial line, proves the password,
// sends requests that name the machine number, and keeps the records of bulk reads for local iteration.
class TerminalLink {
public:
    struct Reply {
        bool ok = false;
        bool end = false; // "end of data", not a failure of the link
        int code = 0;     // the family's result code when not ok
        QCborMap body;
    };

    explicit TerminalLink(Protocol::Family family);
    ~TerminalLink();
    TerminalLink(const TerminalLink&) = delete;
    TerminalLink& operator=(const TerminalLink&) = delete;

    Protocol::Family family() const { return m_family; }

    // Both open the line and prove the password (it is never sent); false leaves the link closed with
    // lastCode() set.
    bool connectTcp(int machine, const QString& host, int port, int password, int connectTimeoutMs);
    bool connectSerial(int machine, const QString& portName, int baudRate, int password);
    // A line opened elsewhere (a P2S session the terminal dialled in on).
    bool connectDevice(int machine, std::unique_ptr<QIODevice> device, int password);
    void close();
    bool isOpen() const { return m_authenticated; }
    // After a connect the terminal refused because it is of another family: that family.
    std::optional<Protocol::Family> otherFamily() const { return m_otherFamily; }
    // After a connect the terminal refused because the proof of the password did not hold.
    bool passwordRefused() const { return m_passwordRefused; }
    int machine() const { return m_machine; }

    void setTimeout(int milliseconds);
    void setYieldHook(Protocol::Channel::YieldHook hook);
    // Asked before each request with its operation name and arguments; a request it refuses is not sent and
    // fails as "no link" (an operation whose machine's turn broke sends nothing more).
    using SendGate = std::function<bool(const QString& op, const QCborMap& args)>;
    void setSendGate(SendGate gate) { m_gate = std::move(gate); }

    // One request, one reply. Sets lastCode() on failure; a broken link is closed.
    Reply call(const QString& op, QCborMap args = {});
    // One request whose reply is a bounded stream of frames.
    Reply stream(const QString& op, QCborMap args, const std::function<bool(const QCborMap&)>& onChunk);

    // The family's code of the last call: its success code (1 FKAttend, 0 the others) or a failure code.
    int lastCode() const { return m_lastCode; }
    void setLastCode(int code) { m_lastCode = code; }
    void setSuccess() { m_lastCode = successCode(); }
    int successCode() const { return m_family == Protocol::Family::FKAttend ? 1 : 0; }
    int code(Protocol::Fault fault) const { return Protocol::familyCode(m_family, fault); }

    // Bulk reads kept on the host side.
    bool loadLog(int machine);
    bool nextLog(Protocol::LogRecord& record); // false at the end: lastCode() tells end from failure
    void setLocalLog(QList<Protocol::LogRecord> records, int failCode);
    bool loadOpLog(int machine);
    bool nextOpLog(Protocol::OpLogRecord& record);
    bool loadUsers(int machine);
    bool nextUser(Protocol::UserEntry& entry);

    struct Enrolment {
        bool ok = false;
        int code = 0; // the failure code when not ok
        int privilege = 0;
        int password = 0;
        bool hasTemplate = false;
        QList<qint32> words;
    };
    // Reads one credential; fetches the following ones of the loaded user list in the same request.
    Enrolment enrolment(int machine, int enroll, int askedBackup);

private:
    Reply exchange(const QString& op, QCborMap args, const std::function<bool(const QCborMap&)>* onChunk);
    bool hello(int machine, int password);
    void dropCaches();

    Protocol::Family m_family;
    std::unique_ptr<QIODevice> m_device;
    std::unique_ptr<Protocol::Channel> m_channel;
    int m_timeoutMs = 10000;
    Protocol::Channel::YieldHook m_yield;
    SendGate m_gate;
    bool m_authenticated = false;
    std::optional<Protocol::Family> m_otherFamily;
    bool m_passwordRefused = false;
    int m_machine = 0;
    int m_lastCode = 0;
    bool m_logLoaded = false;

    QList<Protocol::LogRecord> m_log;
    qsizetype m_logPos = 0;
    int m_logEndCode = 0; // code after the last record: end of data, or the failure that cut the stream
    int m_logMachine = 0;
    QList<Protocol::OpLogRecord> m_opLog;
    qsizetype m_opLogPos = 0;
    int m_opLogEndCode = 0;
    QList<Protocol::UserEntry> m_users;
    qsizetype m_userPos = 0;
    int m_usersEndCode = 0;
    QHash<quint64, Enrolment> m_enrolCache;
};

// Template words in a QVariant (QList<qint32> or a QVariantList of numbers); false for anything else.
bool templateWordsFromVariant(const QVariant& value, QList<qint32>& words);
QVariant templateWordsToVariant(const QList<qint32>& words);
