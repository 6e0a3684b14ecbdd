/*
 * Declares the in-memory model of one emulated terminal, which holds credentials, names, logs,
 * bell and pass-time tables, user control entries, lock groups and door states. A request goes
 * through handle, which chooses a member handler by operation name from the shared table that ops
 * returns, and gets back one or more CBOR reply maps. The FaultCheck callback lets the caller make
 * the terminal refuse selected calls with a chosen code. saveState and loadState turn the stored
 * state into a CBOR map and back.
 */
#pragma once

#include "Messages.h"
#include "SiteFile.h"

#include <QByteArray>
#include <QCborMap>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <array>
#include <functional>
#include <map>
#include <optional>

// The whole state of one emulated terminal and the answers it gives to requests.
class EmulatedTerminal {
public:
    // One stored credential. The map below gives one of these to each enrol and backup number
    // pair.
    struct Credential {
        qint32 privilege = 0;
        qint32 password = 0;
        qint32 emachine = 0;
        QList<qint32> tpl; // finger or face template words; empty for passwords and cards
    };
    // Access-control settings for one user. Both arrays start zeroed, and their sizes are fixed at
    // four and six words.
    struct UserCtrl {
        std::array<qint32, 4> weekPass{};
        qint32 group = 0;
        std::array<qint32, 6> dates{};
    };
    using CredKey = std::pair<qint32, qint32>; // enrol number, backup number

    // Of the next `calls` calls of an operation, which one (from 0) is to be refused, and with which code.
    // The calls up to the refused one (or all of them) are counted.
    using Refusal = std::optional<std::pair<qsizetype, int>>;
    using FaultCheck = std::function<Refusal(const QString& op, qsizetype calls)>;

    // Capacity limits copied from the Protocol constants. They are cast to int so they compare
    // directly with int counts.
    static constexpr int kMaxCredentials = int(Protocol::kMaxUserEntries);
    static constexpr int kMaxLogRecords = int(Protocol::kMaxLogRecords);
    static constexpr int kMaxOpLogRecords = int(Protocol::kMaxOpLogRecords);

    // The terminal keeps its own copy of the config, which config() and family() then read.
    explicit EmulatedTerminal(TerminalConfig config);

    const TerminalConfig& config() const { return m_config; }
    Protocol::Family family() const { return m_config.family; }

    // Handles one authenticated request and returns its reply frames (a stream has several).
    // `changed` is set when the state changed and should be saved.
    QList<QCborMap> handle(const QCborMap& request, const FaultCheck& fault, bool& changed, bool& closeAfter);

    // Builds an error reply for the request id from a Protocol::Fault. errorCode is the static
    // form that takes a raw numeric code instead, as a Refusal supplies.
    QCborMap error(qint64 id, Protocol::Fault fault) const;
    static QCborMap errorCode(qint64 id, int code);

    // Control channel work.
    QDateTime clock() const;
    // Sets the terminal clock that clock() then reports. The terminal keeps a clock offset in
    // seconds rather than a fixed time.
    void setClock(const QDateTime& t);
    void addPunches(const QList<Protocol::LogRecord>& records);
    const QList<Protocol::LogRecord>& log() const { return m_log; }
    QList<qint32> enrolledUsers() const; // enrol numbers with a credential, ascending
    bool hasTemplate(qint32 enroll) const;
    // Returns a CBOR snapshot of the state for the control channel. Being const, it never changes
    // the terminal.
    QCborMap inspect() const;

    QCborMap saveState() const;
    void loadState(const QCborMap& state);

private:
    using Handler = QList<QCborMap> (EmulatedTerminal::*)(qint64 id, const QCborMap& args,
                                                          const FaultCheck& fault);
    // One dispatch table entry, made of the member handler and four flags that handle can check
    // for each operation.
    struct OpInfo {
        Handler handler;
        bool fk, sbxpc, fp;
        bool changes;
    };
    // Returns the dispatch table by const reference, so each request looks up its handler by name
    // without copying the table.
    static const QHash<QString, OpInfo>& ops();

    // Builds a success reply for the request id. With no body given, the reply carries an empty
    // map.
    QCborMap ok(qint64 id, QCborMap body = {}) const;
    bool validBackup(qint32 backup) const;
    qint32 normalBackup(qint32 backup) const;
    void addOpLog(int kind, qint32 enroll, qint32 backup);
    bool userExists(qint32 enroll) const;

    // Every handler has the same Handler signature, which lets ops store them as member pointers
    // in OpInfo. Each returns a list because a streamed reply has several frames.
    QList<QCborMap> opEnableDevice(qint64, const QCborMap&, const FaultCheck&);
    QList<QCborMap> opGetSerialNumber(qint64, const QCborMap&, const FaultCheck&);
    QList<QCborMap> opGetProductCode(qint64, const QCborMap&, const FaultCheck&);
    QList<QCborMap> opGetDeviceTime(qint64, const QCborMap&, const FaultCheck&);
    QList<QCborMap> opSetDeviceTime(qint64, const QCborMap&, const FaultCheck&);
    QList<QCborMap> opReadGeneralLogData(qint64, const QCborMap&, const FaultCheck&);
    QList<QCborMap> opClearGeneralLogData(qint64, const QCborMap&, const FaultCheck&);
    QList<QCborMap> opReadOperationLogData(qint64, const QCborMap&, const FaultCheck&);
    QList<QCborMap> opReadAllUserID(qint64, const QCborMap&, const FaultCheck&);
    QList<QCborMap> opGetEnrollData(qint64, const QCborMap&, const FaultCheck&);
    QList<QCborMap> opSetEnrollData(qint64, const QCborMap&, const FaultCheck&);
    QList<QCborMap> opDeleteEnrollData(qint64, const QCborMap&, const FaultCheck&);
    QList<QCborMap> opSetPrivilege(qint64, const QCborMap&, const FaultCheck&);
    QList<QCborMap> opEnableUser(qint64, const QCborMap&, const FaultCheck&);
    QList<QCborMap> opClearAllData(qint64, const QCborMap&, const FaultCheck&);
    QList<QCborMap> opClearEnrollData(qint64, const QCborMap&, const FaultCheck&);
    QList<QCborMap> opClearManagers(qint64, const QCborMap&, const FaultCheck&);
    QList<QCborMap> opSetUserName(qint64, const QCborMap&, const FaultCheck&);
    QList<QCborMap> opGetBellTime(qint64, const QCborMap&, const FaultCheck&);
    QList<QCborMap> opSetBellTime(qint64, const QCborMap&, const FaultCheck&);
    QList<QCborMap> opGetPassTime(qint64, const QCborMap&, const FaultCheck&);
    QList<QCborMap> opSetPassTime(qint64, const QCborMap&, const FaultCheck&);
    QList<QCborMap> opGetUserPassTime(qint64, const QCborMap&, const FaultCheck&);
    QList<QCborMap> opSetUserPassTime(qint64, const QCborMap&, const FaultCheck&);
    QList<QCborMap> opGetGroupPassTime(qint64, const QCborMap&, const FaultCheck&);
    QList<QCborMap> opSetGroupPassTime(qint64, const QCborMap&, const FaultCheck&);
    QList<QCborMap> opGetTimeZoneBlock(qint64, const QCborMap&, const FaultCheck&);
    QList<QCborMap> opSetTimeZoneBlock(qint64, const QCborMap&, const FaultCheck&);
    QList<QCborMap> opGetWeekPassTime(qint64, const QCborMap&, const FaultCheck&);
    QList<QCborMap> opSetWeekPassTime(qint64, const QCborMap&, const FaultCheck&);
    QList<QCborMap> opGetUserCtrl(qint64, const QCborMap&, const FaultCheck&);
    QList<QCborMap> opSetUserCtrl(qint64, const QCborMap&, const FaultCheck&);
    QList<QCborMap> opDeleteUserCtrl(qint64, const QCborMap&, const FaultCheck&);
    QList<QCborMap> opClearUserCtrl(qint64, const QCborMap&, const FaultCheck&);
    QList<QCborMap> opGetLockGroup(qint64, const QCborMap&, const FaultCheck&);
    QList<QCborMap> opSetLockGroup(qint64, const QCborMap&, const FaultCheck&);
    QList<QCborMap> opSendDoorCommand(qint64, const QCborMap&, const FaultCheck&);
    QList<QCborMap> opOpenDoor(qint64, const QCborMap&, const FaultCheck&);

    TerminalConfig m_config;

    // State kept across restarts.
    qint64 m_clockOffsetSecs = 0;
    bool m_deviceEnabled = true;
    // std::map orders keys by enrol number first and backup number second. So all backups of one
    // user sit next to each other, and walking the map visits users in ascending order.
    std::map<CredKey, Credential> m_credentials;
    // A user counts as disabled only while their enrol number is in this set, and adding the same
    // number twice changes nothing.
    QSet<qint32> m_disabledUsers;
    QMap<qint32, QString> m_names;
    QList<Protocol::LogRecord> m_log;
    QList<Protocol::OpLogRecord> m_opLog;
    qint32 m_bellCount = 0;
    // Raw bell table bytes, with the number of bells kept apart in m_bellCount.
    QByteArray m_bells;
    QMap<qint32, QByteArray> m_passTimes;
    // Keyed by enrol number. Each entry holds a number alongside its raw pass-time bytes.
    QMap<qint32, std::pair<qint32, QByteArray>> m_userPassTimes;
    QMap<qint32, QByteArray> m_groupPassTimes;
    QMap<qint32, QByteArray> m_timeZoneBlocks;
    QMap<qint32, QByteArray> m_weekPassTimes;
    QMap<qint32, UserCtrl> m_userCtrl;
    // Five lock group slots, all zero until set.
    std::array<qint32, 5> m_lockGroups{};
    // One entry per door, holding 1 for open and 0 for closed.
    QList<qint32> m_doors; // 1 open, 0 closed
    bool m_closeAfter = false;
};
