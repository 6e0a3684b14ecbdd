/*
 * Emulates one attendance terminal of a configured family, answering CBOR requests that name an
 * operation. handle looks the operation up in a static table whose flags say which families offer
 * it and whether success changes state. It runs the handler, which returns one reply or a stream
 * of frames, and reports back whether state changed and whether the link should be dropped
 * afterwards. The handlers share credentials keyed by enroll number and backup number, names,
 * disabled users, punch and operation logs, schedules, bells, doors and a clock kept as an offset
 * from the host's. inspect gives a readable snapshot, and saveState and loadState carry the state
 * between runs.
 */
#include "EmulatedTerminal.h"
#include "LiveEvents.h"

#include <QCborArray>
#include <QCborValue>

using namespace Protocol;

namespace {
const QString kTime = QStringLiteral("yyyy-MM-ddTHH:mm:ss");

// Returns the fallback when the key is missing, not an integer, or outside the qint32 range. For
// example, 4294967296 yields the fallback instead of wrapping to 0.
qint32 intArg(const QCborMap& args, QLatin1StringView key, qint32 fallback = 0) {
    const QCborValue v = args.value(key);
    if (!v.isInteger())
        return fallback;
    const qint64 n = v.toInteger();
    return n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max() ? fallback
                                                                                            : qint32(n);
}

// Separates a missing key from one holding 0, where intArg alone could not tell them apart.
bool hasInt(const QCborMap& args, QLatin1StringView key) {
    return args.value(key).isInteger();
}

// Takes any container of qint32 values, so QList, QSet and fixed arrays all go through it.
QCborArray intArray(const auto& values) {
    QCborArray a;
    for (qint32 v : values)
        a.append(v);
    return a;
}

// An FKAttend fingerprint template must be exactly this many words; the other families accept 1 to
// kMaxTemplateWords.
constexpr int kFKTemplateWords = 460;
constexpr int kMaxTemplateWords = 1024;
// One FK pass-time record of 29 words; user and group rights use the same size on every family.
constexpr int kFKPassTimeBytes = 29 * 4;
// The bell buffer size depends on the family; SetBellTime and loadState accept only a buffer of
// this exact size.
constexpr int kBellBytesFK = 72;
constexpr int kBellBytesFP = 24;
constexpr int kTimeZoneBlockBytes = 2000 * 4;
// Five words: the size of a non-FK pass-time zone and of every week pass time.
constexpr int kRecordBytesFP = 5 * 4;
} // namespace

EmulatedTerminal::EmulatedTerminal(TerminalConfig config) : m_config(std::move(config)) {
    // Sizing the bell buffer here fixes the length that every later bell write must match.
    m_bells = QByteArray(family() == Family::FKAttend ? kBellBytesFK : kBellBytesFP, '\0');
    // The door count comes from the configuration, and every door starts at 0.
    m_doors = QList<qint32>(m_config.doors(), 0);
}

const QHash<QString, EmulatedTerminal::OpInfo>& EmulatedTerminal::ops() {
    using T = EmulatedTerminal;
    // Built once on first use. Every read-only operation has false in the last flag, so handle
    // never reports it as a change. A name missing here, or not offered to this terminal's family,
    // is answered with NotSupported.
    static const QHash<QString, OpInfo> table{
        {QStringLiteral("EnableDevice"), {&T::opEnableDevice, true, true, true, false}},
        {QStringLiteral("GetSerialNumber"), {&T::opGetSerialNumber, true, true, true, false}},
        {QStringLiteral("GetProductCode"), {&T::opGetProductCode, false, false, true, false}},
        {QStringLiteral("GetDeviceTime"), {&T::opGetDeviceTime, true, true, true, false}},
        {QStringLiteral("SetDeviceTime"), {&T::opSetDeviceTime, true, true, true, true}},
        {QStringLiteral("ReadGeneralLogData"), {&T::opReadGeneralLogData, true, true, true, false}},
        {QStringLiteral("ClearGeneralLogData"), {&T::opClearGeneralLogData, true, true, true, true}},
        {QStringLiteral("ReadOperationLogData"), {&T::opReadOperationLogData, false, true, false, false}},
        {QStringLiteral("ReadAllUserID"), {&T::opReadAllUserID, true, true, true, false}},
        {QStringLiteral("GetEnrollData"), {&T::opGetEnrollData, true, true, true, false}},
        {QStringLiteral("SetEnrollData"), {&T::opSetEnrollData, true, true, true, true}},
        {QStringLiteral("DeleteEnrollData"), {&T::opDeleteEnrollData, true, true, true, true}},
        {QStringLiteral("SetPrivilege"), {&T::opSetPrivilege, true, true, true, true}},
        {QStringLiteral("EnableUser"), {&T::opEnableUser, false, true, false, true}},
        {QStringLiteral("ClearAllData"), {&T::opClearAllData, true, true, true, true}},
        {QStringLiteral("ClearEnrollData"), {&T::opClearEnrollData, false, false, true, true}},
        {QStringLiteral("ClearManagers"), {&T::opClearManagers, false, false, true, true}},
        {QStringLiteral("SetUserName"), {&T::opSetUserName, true, true, true, true}},
        {QStringLiteral("GetBellTime"), {&T::opGetBellTime, true, false, true, false}},
        {QStringLiteral("SetBellTime"), {&T::opSetBellTime, true, false, true, true}},
        {QStringLiteral("GetPassTime"), {&T::opGetPassTime, true, false, true, false}},
        {QStringLiteral("SetPassTime"), {&T::opSetPassTime, true, false, true, true}},
        {QStringLiteral("GetUserPassTime"), {&T::opGetUserPassTime, true, false, false, false}},
        {QStringLiteral("SetUserPassTime"), {&T::opSetUserPassTime, true, false, false, true}},
        {QStringLiteral("GetGroupPassTime"), {&T::opGetGroupPassTime, true, false, false, false}},
        {QStringLiteral("SetGroupPassTime"), {&T::opSetGroupPassTime, true, false, false, true}},
        {QStringLiteral("GetTimeZoneBlock"), {&T::opGetTimeZoneBlock, false, true, false, false}},
        {QStringLiteral("SetTimeZoneBlock"), {&T::opSetTimeZoneBlock, false, true, false, true}},
        {QStringLiteral("GetWeekPassTime"), {&T::opGetWeekPassTime, false, false, true, false}},
        {QStringLiteral("SetWeekPassTime"), {&T::opSetWeekPassTime, false, false, true, true}},
        {QStringLiteral("GetUserCtrl"), {&T::opGetUserCtrl, false, false, true, false}},
        {QStringLiteral("SetUserCtrl"), {&T::opSetUserCtrl, false, false, true, true}},
        {QStringLiteral("DeleteUserCtrl"), {&T::opDeleteUserCtrl, false, false, true, true}},
        {QStringLiteral("ClearUserCtrl"), {&T::opClearUserCtrl, false, false, true, true}},
        {QStringLiteral("GetLockGroup"), {&T::opGetLockGroup, false, false, true, false}},
        {QStringLiteral("SetLockGroup"), {&T::opSetLockGroup, false, false, true, true}},
        {QStringLiteral("SendDoorCommand"), {&T::opSendDoorCommand, false, false, true, true}},
        {QStringLiteral("OpenDoor"), {&T::opOpenDoor, false, false, true, true}},
    };
    return table;
}

QList<QCborMap> EmulatedTerminal::handle(const QCborMap& request, const FaultCheck& fault, bool& changed,
                                         bool& closeAfter) {
    // The request's id is echoed in every reply, including each frame of a stream.
    const qint64 id = request.value(Key::Id).toInteger();
    const QString op = request.value(Key::Op).toString();
    const auto it = ops().constFind(op);
    const bool offered = it != ops().constEnd() && (family() == Family::FKAttend ? it->fk
                                                    : family() == Family::SBXPC  ? it->sbxpc
                                                                                 : it->fp);
    if (!offered)
        return {error(id, Fault::NotSupported)};
    // Reset before every handler, so a restart requested earlier cannot close the link after a
    // later request.
    m_closeAfter = false;
    QList<QCborMap> replies = (this->*(it->handler))(id, request, fault);
    // A change counts only when the operation changes state and its last reply is ok. A rejected
    // write therefore leaves the caller's state untouched.
    changed = it->changes && !replies.isEmpty() && replies.constLast().value(Key::Ok).toBool();
    closeAfter = m_closeAfter;
    return replies;
}

QCborMap EmulatedTerminal::ok(qint64 id, QCborMap body) const {
    body.insert(Key::Id, id);
    body.insert(Key::Ok, true);
    return body;
}

QCborMap EmulatedTerminal::error(qint64 id, Fault fault) const {
    // familyCode turns the generic fault into the code this family reports. EndOfData also carries
    // the End marker, so a reader can stop.
    QCborMap body = errorCode(id, familyCode(family(), fault));
    if (fault == Fault::EndOfData)
        body.insert(Key::End, true);
    return body;
}

QCborMap EmulatedTerminal::errorCode(qint64 id, int code) {
    QCborMap body;
    body.insert(Key::Id, id);
    body.insert(Key::Ok, false);
    body.insert(Key::Code, code);
    return body;
}

QDateTime EmulatedTerminal::clock() const {
    // The clock keeps running with the host's, shifted by the stored offset.
    return QDateTime::currentDateTime().addSecs(m_clockOffsetSecs);
}

void EmulatedTerminal::setClock(const QDateTime& t) {
    // Setting a time one hour ahead stores an offset of 3600, and clock() then stays one hour
    // ahead of the host.
    m_clockOffsetSecs = QDateTime::currentDateTime().secsTo(t);
}

// Numbers 0 to 11 are valid on every family, and those alone on FKAttend. The other families also
// take 14 and 15, and SBXPC also takes 50 to 59, so 55 passes on SBXPC but fails on FP_CLOCK.
bool EmulatedTerminal::validBackup(qint32 backup) const {
    if (backup >= 0 && backup <= 11)
        return true;
    if (family() == Family::FKAttend)
        return false;
    if (backup == 14 || backup == 15)
        return true;
    return family() == Family::SBXPC && backup >= 50 && backup <= 59;
}

qint32 EmulatedTerminal::normalBackup(qint32 backup) const {
    // The face and fingerprint families read their password entry back as 15 as well as 10.
    return family() != Family::FKAttend && backup == 15 ? 10 : backup;
}

bool EmulatedTerminal::userExists(qint32 enroll) const {
    // The credentials are ordered by enroll number, then backup number, so the lower bound with
    // the smallest backup lands on the user's first entry if there is one.
    const auto it = m_credentials.lower_bound({enroll, std::numeric_limits<qint32>::min()});
    return it != m_credentials.end() && it->first.first == enroll;
}

void EmulatedTerminal::addOpLog(int kind, qint32 enroll, qint32 backup) {
    const QDateTime t = clock();
    OpLogRecord r;
    r.v = {m_config.machineNumber,
           0,
           m_config.machineNumber,
           enroll,
           m_config.machineNumber,
           kind,
           backup,
           t.date().year(),
           t.date().month(),
           t.date().day(),
           t.time().hour(),
           t.time().minute(),
           t.time().second()};
    // The log is capped at kMaxOpLogRecords, dropping the oldest. One record over the cap removes
    // exactly the first one.
    m_opLog.append(r);
    if (m_opLog.size() > kMaxOpLogRecords)
        m_opLog.remove(0, m_opLog.size() - kMaxOpLogRecords);
}

void EmulatedTerminal::addPunches(const QList<LogRecord>& records) {
    m_log.append(records);
    if (m_log.size() > kMaxLogRecords)
        m_log.remove(0, m_log.size() - kMaxLogRecords); // the oldest records are overwritten
}

QList<qint32> EmulatedTerminal::enrolledUsers() const {
    QList<qint32> users;
    for (const auto& [key, c] : m_credentials) {
        // Each user's entries are adjacent in key order, so comparing with the last appended
        // number lists every user once, in ascending order.
        if (users.isEmpty() || users.constLast() != key.first)
            users.append(key.first);
    }
    return users;
}

bool EmulatedTerminal::hasTemplate(qint32 enroll) const {
    for (auto it = m_credentials.lower_bound({enroll, std::numeric_limits<qint32>::min()});
         it != m_credentials.end() && it->first.first == enroll; ++it) {
        // Only fingerprint entries hold a template; password entries are stored with an empty one.
        if (!it->second.tpl.isEmpty())
            return true;
    }
    return false;
}

QList<QCborMap> EmulatedTerminal::opEnableDevice(qint64 id, const QCborMap& args, const FaultCheck&) {
    // A missing flag enables the device.
    m_deviceEnabled = args.value(QStringLiteral("flag")).toBool(true);
    return {ok(id)};
}

QList<QCborMap> EmulatedTerminal::opGetSerialNumber(qint64 id, const QCborMap&, const FaultCheck&) {
    QCborMap body;
    body.insert(QStringLiteral("text"), m_config.serial);
    return {ok(id, body)};
}

QList<QCborMap> EmulatedTerminal::opGetProductCode(qint64 id, const QCborMap&, const FaultCheck&) {
    QCborMap body;
    body.insert(QStringLiteral("text"), m_config.productCode);
    return {ok(id, body)};
}

QList<QCborMap> EmulatedTerminal::opGetDeviceTime(qint64 id, const QCborMap&, const FaultCheck&) {
    QCborMap body;
    body.insert(QStringLiteral("t"), clock().toString(kTime));
    return {ok(id, body)};
}

QList<QCborMap> EmulatedTerminal::opSetDeviceTime(qint64 id, const QCborMap& args, const FaultCheck&) {
    const QDateTime t = QDateTime::fromString(args.value(QStringLiteral("t")).toString(), kTime);
    // Its clock holds the times the host takes, and its events carry them.
    if (!LiveEvents::takesTime(t.date(), t.time()))
        return {error(id, Fault::InvalidParam)};
    setClock(t);
    // Logged after setClock, so the record carries the new time.
    addOpLog(OpSetTime, 0, 0);
    return {ok(id)};
}

namespace {
// Streams records in frames of kRecordsPerFrame; a refused n-th record read cuts the stream before it.
template <typename Record>
QList<QCborMap> recordStream(qint64 id, const QList<Record>& all, const QString& perRecordOp,
                             const EmulatedTerminal::FaultCheck& fault, QLatin1StringView key,
                             const std::function<QByteArray(const QList<Record>&)>& pack) {
    // All records are sent unless a refusal cuts the count.
    qsizetype count = all.size();
    std::optional<int> cut;
    // One record read per record, and one more that finds the end.
    if (auto refusal = fault && !perRecordOp.isEmpty() ? fault(perRecordOp, all.size() + 1) : std::nullopt) {
        // The count is capped at the refusal's position, and the refusal's code travels on the
        // last frame as "stop".
        count = qMin(count, refusal->first);
        cut = refusal->second;
    }
    QList<QCborMap> frames;
    qsizetype pos = 0;
    // A do-while, so even an empty list yields one ok frame with More false.
    do {
        const qsizetype n = qMin<qsizetype>(kRecordsPerFrame, count - pos);
        QCborMap frame;
        frame.insert(Key::Id, id);
        frame.insert(Key::Ok, true);
        frame.insert(key, pack(all.mid(pos, n)));
        pos += n;
        // More stays true on every frame but the last.
        frame.insert(Key::More, pos < count);
        if (pos >= count && cut)
            frame.insert(QStringLiteral("stop"), *cut);
        frames.append(frame);
    } while (pos < count);
    return frames;
}
} // namespace

QList<QCborMap> EmulatedTerminal::opReadGeneralLogData(qint64 id, const QCborMap&, const FaultCheck& fault) {
    // FP_CLOCK reads its records with two operations from one cursor; a refusal may name either.
    FaultCheck check = fault;
    if (family() == Family::FP_CLOCK && fault) {
        // The two reads share one cursor, so the earlier refusal of either one decides where the
        // stream stops.
        check = [&fault](const QString&, qsizetype calls) -> Refusal {
            const Refusal a = fault(QStringLiteral("GetGeneralLogData"), calls);
            const Refusal b = fault(QStringLiteral("GetNextLogRecord"), calls);
            if (a && b)
                return a->first <= b->first ? a : b;
            return a ? a : b;
        };
    }
    return recordStream<LogRecord>(id, m_log, QStringLiteral("GetGeneralLogData"), check,
                                   QLatin1StringView("recs"),
                                   [](const QList<LogRecord>& r) { return packRecords(r); });
}

QList<QCborMap> EmulatedTerminal::opClearGeneralLogData(qint64 id, const QCborMap&, const FaultCheck&) {
    m_log.clear();
    // squeeze also frees the memory. The operation log is kept and records the clear.
    m_log.squeeze();
    addOpLog(OpClearLog, 0, 0);
    return {ok(id)};
}

QList<QCborMap> EmulatedTerminal::opReadOperationLogData(qint64 id, const QCborMap&,
                                                         const FaultCheck& fault) {
    return recordStream<OpLogRecord>(id, m_opLog, QStringLiteral("GetOperationLogData"), fault,
                                     QLatin1StringView("recs"),
                                     [](const QList<OpLogRecord>& r) { return packRecords(r); });
}

QList<QCborMap> EmulatedTerminal::opReadAllUserID(qint64 id, const QCborMap&, const FaultCheck& fault) {
    QList<UserEntry> users;
    // One entry per credential, not per user, so a user with a fingerprint and a password appears
    // twice.
    users.reserve(qsizetype(m_credentials.size()));
    // A blocked user: the face terminals report the value 2, the other families 0.
    const qint32 blocked = family() == Family::SBXPC ? 2 : 0;
    for (const auto& [key, c] : m_credentials)
        users.append({key.first, c.emachine, key.second, c.privilege,
                      m_disabledUsers.contains(key.first) ? blocked : 1});
    return recordStream<UserEntry>(id, users, QStringLiteral("GetAllUserID"), fault,
                                   QLatin1StringView("users"),
                                   [](const QList<UserEntry>& u) { return packUsers(u); });
}

QList<QCborMap> EmulatedTerminal::opGetEnrollData(qint64 id, const QCborMap& args, const FaultCheck& fault) {
    const QByteArray keyBytes = args.value(QStringLiteral("keys")).toByteArray();
    const QList<qint32> keys = unpackWords(keyBytes);
    // Keys come as word pairs of enroll number and backup number, 8 bytes per pair, so 24 bytes
    // ask for 3 entries. The request is refused when empty, when it ends with a partial pair, or
    // when it asks for more than kTemplatesPerBatch entries.
    if (keys.isEmpty() || keyBytes.size() % 8 != 0 || keys.size() / 2 > kTemplatesPerBatch)
        return {error(id, Fault::InvalidParam)};
    QCborArray items;
    for (qsizetype i = 0; i < keys.size(); i += 2) {
        QCborMap item;
        // The fault is asked once per item. A refusal wins over the validity and existence checks,
        // and it fails only that item while the batch reply stays ok.
        const Refusal refused = fault ? fault(QStringLiteral("GetEnrollData"), 1) : std::nullopt;
        // The lookup goes through normalBackup, so asking for 15 finds an entry stored under 10.
        const auto it = m_credentials.find({keys[i], normalBackup(keys[i + 1])});
        if (refused) {
            item.insert(Key::Ok, false);
            item.insert(Key::Code, refused->second);
        } else if (!validBackup(keys[i + 1])) {
            item.insert(Key::Ok, false);
            item.insert(Key::Code, familyCode(family(), Fault::InvalidParam));
        } else if (it == m_credentials.end()) {
            item.insert(Key::Ok, false);
            item.insert(Key::Code, familyCode(family(), Fault::NotFound));
        } else {
            item.insert(Key::Ok, true);
            item.insert(QStringLiteral("p"), it->second.privilege);
            item.insert(QStringLiteral("pw"), it->second.password);
            // Entries without a template send no "tpl" key at all.
            if (!it->second.tpl.isEmpty())
                item.insert(QStringLiteral("tpl"), packWords(it->second.tpl));
        }
        items.append(item);
    }
    QCborMap body;
    body.insert(QStringLiteral("items"), items);
    return {ok(id, body)};
}

QList<QCborMap> EmulatedTerminal::opSetEnrollData(qint64 id, const QCborMap& args, const FaultCheck&) {
    // hasInt is checked first, because intArg's fallback would let a missing number pass as 0.
    if (!hasInt(args, QLatin1StringView("e")) || !hasInt(args, QLatin1StringView("b")))
        return {error(id, Fault::InvalidParam)};
    const qint32 enroll = intArg(args, QLatin1StringView("e"));
    // A missing backup falls back to -1, which validBackup rejects.
    const qint32 backup = intArg(args, QLatin1StringView("b"), -1);
    if (!validBackup(backup) || enroll <= 0)
        return {error(id, Fault::InvalidParam)};
    Credential c;
    c.privilege = intArg(args, QLatin1StringView("p"));
    c.password = intArg(args, QLatin1StringView("pw"));
    // An FK credential always records this terminal's machine number. The others take "em" and
    // fall back to it.
    c.emachine = family() == Family::FKAttend ? m_config.machineNumber
                                              : intArg(args, QLatin1StringView("em"), m_config.machineNumber);
    // Backups below 10 and from 50 up are template slots; 10, 11, 14 and 15 carry a password
    // instead.
    const bool finger = backup < 10 || backup >= 50;
    if (finger) {
        const QByteArray tpl = args.value(QStringLiteral("tpl")).toByteArray();
        c.tpl = unpackWords(tpl);
        const int words = int(c.tpl.size());
        // The byte count must be whole words, and the template must not be empty or exceed
        // kMaxTemplateWords. FKAttend takes exactly 460 words.
        if (tpl.size() % 4 != 0 || words == 0 || words > kMaxTemplateWords ||
            (family() == Family::FKAttend && words != kFKTemplateWords))
            return {error(id, Fault::InvalidParam)};
        // A template entry stores no password, whatever the request sent.
        c.password = 0;
    }
    if (c.privilege < 0 || c.privilege > 3)
        return {error(id, Fault::InvalidParam)};
    const CredKey key{enroll, normalBackup(backup)};
    // The full check applies only to new keys, so a full terminal still lets existing entries be
    // overwritten.
    if (!m_credentials.contains(key) && int(m_credentials.size()) >= kMaxCredentials)
        return {error(id, Fault::Full)};
    m_credentials[key] = std::move(c);
    // A user's privilege is one value: the new entry's privilege holds for all of them.
    for (auto it = m_credentials.lower_bound({enroll, std::numeric_limits<qint32>::min()});
         it != m_credentials.end() && it->first.first == enroll; ++it)
        it->second.privilege = m_credentials[key].privilege;
    // The log kind follows the privilege: above 0 logs a manager enrollment, otherwise a user
    // enrollment.
    addOpLog(m_credentials[key].privilege > 0 ? OpEnrollManager : OpEnrollUser, enroll, key.second);
    return {ok(id)};
}

QList<QCborMap> EmulatedTerminal::opDeleteEnrollData(qint64 id, const QCborMap& args, const FaultCheck&) {
    // A missing enroll number becomes 0; since enrolling requires numbers above 0, no entry is
    // found for it.
    const qint32 enroll = intArg(args, QLatin1StringView("e"));
    const qint32 backup = intArg(args, QLatin1StringView("b"), -1);
    if (!validBackup(backup))
        return {error(id, Fault::InvalidParam)};
    if (m_credentials.erase({enroll, normalBackup(backup)}) == 0)
        return {error(id, Fault::NotFound)};
    // The name and the disabled flag go only with the user's last entry; deleting a fingerprint
    // while a password remains keeps both.
    if (!userExists(enroll)) {
        m_names.remove(enroll);
        m_disabledUsers.remove(enroll);
    }
    // The log keeps the backup as sent, not as normalized.
    addOpLog(OpDelete, enroll, backup);
    return {ok(id)};
}

QList<QCborMap> EmulatedTerminal::opSetPrivilege(qint64 id, const QCborMap& args, const FaultCheck&) {
    const qint32 enroll = intArg(args, QLatin1StringView("e"));
    const qint32 privilege = intArg(args, QLatin1StringView("p"), -1);
    if (privilege < 0 || privilege > 3)
        return {error(id, Fault::InvalidParam)};
    if (!userExists(enroll))
        return {error(id, Fault::NotFound)};
    // Privilege is set on all of the user's entries, keeping the one-value rule that SetEnrollData
    // keeps.
    for (auto it = m_credentials.lower_bound({enroll, std::numeric_limits<qint32>::min()});
         it != m_credentials.end() && it->first.first == enroll; ++it)
        it->second.privilege = privilege;
    // The log takes "b" if sent, else 0; it plays no part in the change itself.
    addOpLog(OpPrivilege, enroll, intArg(args, QLatin1StringView("b")));
    return {ok(id)};
}

QList<QCborMap> EmulatedTerminal::opEnableUser(qint64 id, const QCborMap& args, const FaultCheck&) {
    const qint32 enroll = intArg(args, QLatin1StringView("e"));
    if (!userExists(enroll))
        return {error(id, Fault::NotFound)};
    // A missing flag enables the user.
    if (args.value(QStringLiteral("flag")).toBool(true))
        m_disabledUsers.remove(enroll);
    else
        m_disabledUsers.insert(enroll);
    return {ok(id)};
}

QList<QCborMap> EmulatedTerminal::opClearAllData(qint64 id, const QCborMap&, const FaultCheck&) {
    m_credentials.clear();
    m_disabledUsers.clear();
    m_names.clear();
    // Unlike ClearEnrollData, this also drops the per-user rights and user controls. Neither
    // clears logs, schedules, bells or doors.
    m_userPassTimes.clear();
    m_userCtrl.clear();
    addOpLog(OpClearAll, 0, 0);
    return {ok(id)};
}

QList<QCborMap> EmulatedTerminal::opClearEnrollData(qint64 id, const QCborMap&, const FaultCheck&) {
    m_credentials.clear();
    m_disabledUsers.clear();
    m_names.clear();
    // Logged with the same kind as ClearAllData.
    addOpLog(OpClearAll, 0, 0);
    return {ok(id)};
}

QList<QCborMap> EmulatedTerminal::opClearManagers(qint64 id, const QCborMap&, const FaultCheck&) {
    for (auto& [key, c] : m_credentials)
        c.privilege = 0;
    return {ok(id)};
}

QList<QCborMap> EmulatedTerminal::opSetUserName(qint64 id, const QCborMap& args, const FaultCheck&) {
    if (!hasInt(args, QLatin1StringView("e")))
        return {error(id, Fault::InvalidParam)};
    const qint32 enroll = intArg(args, QLatin1StringView("e"));
    const QCborValue name = args.value(QStringLiteral("name"));
    // A missing name reads as undefined, which is neither string nor null, so it is refused rather
    // than taken as a removal.
    if (!name.isString() && !name.isNull())
        return {error(id, Fault::InvalidParam)};
    // Null and empty text both remove the name. The user need not be enrolled for a name to be set
    // or removed.
    if (name.isNull() || name.toString().isEmpty())
        m_names.remove(enroll);
    else
        m_names.insert(enroll, name.toString());
    return {ok(id)};
}

QList<QCborMap> EmulatedTerminal::opGetBellTime(qint64 id, const QCborMap&, const FaultCheck&) {
    QCborMap body;
    body.insert(QStringLiteral("count"), m_bellCount);
    body.insert(QStringLiteral("bells"), m_bells);
    return {ok(id, body)};
}

QList<QCborMap> EmulatedTerminal::opSetBellTime(qint64 id, const QCborMap& args, const FaultCheck&) {
    const QByteArray bells = args.value(QStringLiteral("bells")).toByteArray();
    // The buffer must match this family's bell size exactly, and the count must be present.
    if (bells.size() != m_bells.size() || !hasInt(args, QLatin1StringView("count")))
        return {error(id, Fault::InvalidParam)};
    m_bellCount = intArg(args, QLatin1StringView("count"));
    m_bells = bells;
    return {ok(id)};
}

QList<QCborMap> EmulatedTerminal::opGetPassTime(qint64 id, const QCborMap& args, const FaultCheck&) {
    const qint32 zone = intArg(args, QLatin1StringView("n"));
    const bool fk = family() == Family::FKAttend;
    // FK has zones 1 to 50, the others 1 to 255. An unset zone answers with zeros of the family's
    // record size.
    if (zone < 1 || zone > (fk ? 50 : 255))
        return {error(id, Fault::InvalidParam)};
    QCborMap body;
    body.insert(QStringLiteral("data"),
                m_passTimes.value(zone, QByteArray(fk ? kFKPassTimeBytes : kRecordBytesFP, '\0')));
    return {ok(id, body)};
}

QList<QCborMap> EmulatedTerminal::opSetPassTime(qint64 id, const QCborMap& args, const FaultCheck&) {
    const qint32 zone = intArg(args, QLatin1StringView("n"));
    const bool fk = family() == Family::FKAttend;
    const QByteArray data = args.value(QStringLiteral("data")).toByteArray();
    if (zone < 1 || zone > (fk ? 50 : 255) || data.size() != (fk ? kFKPassTimeBytes : kRecordBytesFP))
        return {error(id, Fault::InvalidParam)};
    m_passTimes.insert(zone, data);
    return {ok(id)};
}

QList<QCborMap> EmulatedTerminal::opGetUserPassTime(qint64 id, const QCborMap& args, const FaultCheck&) {
    const qint32 enroll = intArg(args, QLatin1StringView("e"));
    QCborMap body;
    // Stored rights win even when the user is no longer enrolled; only a user with neither gets
    // NotFound.
    if (auto it = m_userPassTimes.constFind(enroll); it != m_userPassTimes.constEnd()) {
        body.insert(QStringLiteral("group"), it->first);
        body.insert(QStringLiteral("data"), it->second);
    } else if (userExists(enroll)) {
        // An enrolled user without rights of its own: group 1, time zone 1.
        QByteArray data(kFKPassTimeBytes, '\0');
        data[0] = 1;
        body.insert(QStringLiteral("group"), 1);
        body.insert(QStringLiteral("data"), data);
    } else {
        return {error(id, Fault::NotFound)};
    }
    return {ok(id, body)};
}

QList<QCborMap> EmulatedTerminal::opSetUserPassTime(qint64 id, const QCborMap& args, const FaultCheck&) {
    const qint32 enroll = intArg(args, QLatin1StringView("e"));
    const qint32 group = intArg(args, QLatin1StringView("group"), -1);
    const QByteArray data = args.value(QStringLiteral("data")).toByteArray();
    // Group 0 is accepted here, though the group pass-time operations take only 1 to 5. The user
    // need not be enrolled.
    if (enroll <= 0 || group < 0 || group > 5 || data.size() != kFKPassTimeBytes)
        return {error(id, Fault::InvalidParam)};
    m_userPassTimes.insert(enroll, {group, data});
    return {ok(id)};
}

QList<QCborMap> EmulatedTerminal::opGetGroupPassTime(qint64 id, const QCborMap& args, const FaultCheck&) {
    const qint32 group = intArg(args, QLatin1StringView("group"));
    if (group < 1 || group > 5)
        return {error(id, Fault::InvalidParam)};
    QCborMap body;
    // An unset group answers with zeros.
    body.insert(QStringLiteral("data"), m_groupPassTimes.value(group, QByteArray(kFKPassTimeBytes, '\0')));
    return {ok(id, body)};
}

QList<QCborMap> EmulatedTerminal::opSetGroupPassTime(qint64 id, const QCborMap& args, const FaultCheck&) {
    const qint32 group = intArg(args, QLatin1StringView("group"));
    const QByteArray data = args.value(QStringLiteral("data")).toByteArray();
    if (group < 1 || group > 5 || data.size() != kFKPassTimeBytes)
        return {error(id, Fault::InvalidParam)};
    m_groupPassTimes.insert(group, data);
    return {ok(id)};
}

QList<QCborMap> EmulatedTerminal::opGetTimeZoneBlock(qint64 id, const QCborMap& args, const FaultCheck&) {
    QCborMap body;
    // The block number is not range-checked: any number, including 0 for a missing one, reads
    // zeros until set.
    body.insert(QStringLiteral("data"), m_timeZoneBlocks.value(intArg(args, QLatin1StringView("n")),
                                                               QByteArray(kTimeZoneBlockBytes, '\0')));
    return {ok(id, body)};
}

QList<QCborMap> EmulatedTerminal::opSetTimeZoneBlock(qint64 id, const QCborMap& args, const FaultCheck&) {
    const QByteArray data = args.value(QStringLiteral("data")).toByteArray();
    if (data.size() != kTimeZoneBlockBytes)
        return {error(id, Fault::InvalidParam)};
    // Stored under whatever number was sent.
    m_timeZoneBlocks.insert(intArg(args, QLatin1StringView("n")), data);
    return {ok(id)};
}

QList<QCborMap> EmulatedTerminal::opGetWeekPassTime(qint64 id, const QCborMap& args, const FaultCheck&) {
    const qint32 week = intArg(args, QLatin1StringView("n"));
    if (week < 1 || week > 8)
        return {error(id, Fault::InvalidParam)};
    QCborMap body;
    // Weeks run 1 to 8; an unset week answers with zeros.
    body.insert(QStringLiteral("data"), m_weekPassTimes.value(week, QByteArray(kRecordBytesFP, '\0')));
    return {ok(id, body)};
}

QList<QCborMap> EmulatedTerminal::opSetWeekPassTime(qint64 id, const QCborMap& args, const FaultCheck&) {
    const qint32 week = intArg(args, QLatin1StringView("n"));
    const QByteArray data = args.value(QStringLiteral("data")).toByteArray();
    if (week < 1 || week > 8 || data.size() != kRecordBytesFP)
        return {error(id, Fault::InvalidParam)};
    m_weekPassTimes.insert(week, data);
    return {ok(id)};
}

QList<QCborMap> EmulatedTerminal::opGetUserCtrl(qint64 id, const QCborMap& args, const FaultCheck&) {
    const auto it = m_userCtrl.constFind(intArg(args, QLatin1StringView("e")));
    if (it == m_userCtrl.constEnd())
        return {error(id, Fault::NotFound)};
    QCborMap body;
    body.insert(QStringLiteral("wp"), intArray(it->weekPass));
    body.insert(QStringLiteral("group"), it->group);
    body.insert(QStringLiteral("dates"), intArray(it->dates));
    return {ok(id, body)};
}

QList<QCborMap> EmulatedTerminal::opSetUserCtrl(qint64 id, const QCborMap& args, const FaultCheck&) {
    const qint32 enroll = intArg(args, QLatin1StringView("e"));
    const QCborArray wp = args.value(QStringLiteral("wp")).toArray();
    const QCborArray dates = args.value(QStringLiteral("dates")).toArray();
    // Exactly four week entries and six date values are required.
    if (enroll <= 0 || wp.size() != 4 || dates.size() != 6)
        return {error(id, Fault::InvalidParam)};
    UserCtrl c;
    for (int i = 0; i < 4; ++i) {
        // A non-integer week entry reads as -1 and is refused. Only the week numbers are
        // range-checked; the dates and the group are stored as sent.
        c.weekPass[i] = qint32(wp.at(i).toInteger(-1));
        if (c.weekPass[i] < 0 || c.weekPass[i] > 8)
            return {error(id, Fault::InvalidParam)};
    }
    for (int i = 0; i < 6; ++i)
        c.dates[i] = qint32(dates.at(i).toInteger());
    c.group = intArg(args, QLatin1StringView("group"));
    m_userCtrl.insert(enroll, c);
    return {ok(id)};
}

QList<QCborMap> EmulatedTerminal::opDeleteUserCtrl(qint64 id, const QCborMap& args, const FaultCheck&) {
    // Removing a control the user does not have gives NotFound.
    if (m_userCtrl.remove(intArg(args, QLatin1StringView("e"))) == 0)
        return {error(id, Fault::NotFound)};
    return {ok(id)};
}

QList<QCborMap> EmulatedTerminal::opClearUserCtrl(qint64 id, const QCborMap&, const FaultCheck&) {
    m_userCtrl.clear();
    return {ok(id)};
}

QList<QCborMap> EmulatedTerminal::opGetLockGroup(qint64 id, const QCborMap& args, const FaultCheck&) {
    const qint32 index = intArg(args, QLatin1StringView("n"));
    if (index < 1 || index > 5)
        return {error(id, Fault::InvalidParam)};
    QCborMap body;
    // Indexes 1 to 5 map to slots 0 to 4.
    body.insert(QStringLiteral("group"), m_lockGroups[size_t(index - 1)]);
    return {ok(id, body)};
}

QList<QCborMap> EmulatedTerminal::opSetLockGroup(qint64 id, const QCborMap& args, const FaultCheck&) {
    const qint32 index = intArg(args, QLatin1StringView("n"));
    if (index < 1 || index > 5 || !hasInt(args, QLatin1StringView("group")))
        return {error(id, Fault::InvalidParam)};
    m_lockGroups[size_t(index - 1)] = intArg(args, QLatin1StringView("group"));
    return {ok(id)};
}

QList<QCborMap> EmulatedTerminal::opSendDoorCommand(qint64 id, const QCborMap& args, const FaultCheck&) {
    switch (intArg(args, QLatin1StringView("cmd"))) {
    // Commands 2, 4 and 5 set every door to 0 and command 3 sets every door to 1. Any other value
    // is refused and the doors are left unchanged.
    case 2:
        m_doors.fill(0);
        break;
    case 3:
        m_doors.fill(1);
        break;
    case 4:
        m_doors.fill(0);
        break;
    case 5:
        m_doors.fill(0);
        // The ok reply is still sent; handle passes on the flag so the link is closed after it.
        m_closeAfter = true; // a restart drops the link
        break;
    default:
        return {error(id, Fault::InvalidParam)};
    }
    return {ok(id)};
}

QList<QCborMap> EmulatedTerminal::opOpenDoor(qint64 id, const QCborMap& args, const FaultCheck&) {
    const qint32 gate = intArg(args, QLatin1StringView("gate"));
    // Gates are numbered from 1 up to the configured door count.
    if (gate < 1 || gate > m_doors.size())
        return {error(id, Fault::InvalidParam)};
    m_doors[gate - 1] = 1;
    return {ok(id)};
}

QCborMap EmulatedTerminal::inspect() const {
    QCborMap m;
    // The count covers every credential, though the list below stops at 1000.
    m.insert(QStringLiteral("credentials"), qint64(m_credentials.size()));
    QCborArray users;
    for (const auto& [key, c] : m_credentials) {
        QCborMap u;
        u.insert(QStringLiteral("e"), key.first);
        u.insert(QStringLiteral("b"), key.second);
        u.insert(QStringLiteral("p"), c.privilege);
        u.insert(QStringLiteral("pw"), c.password);
        u.insert(QStringLiteral("words"), c.tpl.size());
        u.insert(QStringLiteral("enabled"), !m_disabledUsers.contains(key.first));
        if (users.size() < 1000)
            users.append(u);
    }
    m.insert(QStringLiteral("users"), users);
    QCborMap names;
    for (auto it = m_names.cbegin(); it != m_names.cend(); ++it)
        names.insert(QString::number(it.key()), it.value());
    m.insert(QStringLiteral("names"), names);
    m.insert(QStringLiteral("logs"), m_log.size());
    m.insert(QStringLiteral("opLogs"), m_opLog.size());
    m.insert(QStringLiteral("doors"), intArray(m_doors));
    m.insert(QStringLiteral("deviceEnabled"), m_deviceEnabled);
    m.insert(QStringLiteral("clock"), clock().toString(kTime));

    // Schedules and rights, as the words the controls send, keyed by their number as text.
    auto words = [](const QMap<qint32, QByteArray>& tables) {
        QCborMap out;
        for (auto it = tables.cbegin(); it != tables.cend(); ++it)
            out.insert(QString::number(it.key()), intArray(unpackWords(it.value())));
        return out;
    };
    m.insert(QStringLiteral("bellCount"), m_bellCount);
    m.insert(QStringLiteral("bells"), intArray(unpackWords(m_bells)));
    m.insert(QStringLiteral("passTimes"), words(m_passTimes));
    m.insert(QStringLiteral("groupPassTimes"), words(m_groupPassTimes));
    m.insert(QStringLiteral("timeZoneBlocks"), words(m_timeZoneBlocks));
    m.insert(QStringLiteral("weekPassTimes"), words(m_weekPassTimes));
    QCborMap userPass;
    for (auto it = m_userPassTimes.cbegin(); it != m_userPassTimes.cend(); ++it)
        userPass.insert(QString::number(it.key()),
                        QCborMap{{QStringLiteral("group"), it->first},
                                 {QStringLiteral("words"), intArray(unpackWords(it->second))}});
    m.insert(QStringLiteral("userPassTimes"), userPass);
    QCborMap ctrl;
    for (auto it = m_userCtrl.cbegin(); it != m_userCtrl.cend(); ++it)
        ctrl.insert(QString::number(it.key()), QCborMap{{QStringLiteral("wp"), intArray(it->weekPass)},
                                                        {QStringLiteral("group"), it->group},
                                                        {QStringLiteral("dates"), intArray(it->dates)}});
    m.insert(QStringLiteral("userCtrl"), ctrl);
    m.insert(QStringLiteral("lockGroups"), intArray(m_lockGroups));
    return m;
}

QCborMap EmulatedTerminal::saveState() const {
    QCborMap s;
    s.insert(QStringLiteral("clockOffset"), m_clockOffsetSecs);
    s.insert(QStringLiteral("deviceEnabled"), m_deviceEnabled);
    QCborArray creds;
    for (const auto& [key, c] : m_credentials) {
        // Each credential becomes six values: enroll number, backup number, privilege, password,
        // machine number, then the packed template or null.
        QCborArray row{key.first, key.second, c.privilege, c.password, c.emachine};
        row.append(c.tpl.isEmpty() ? QCborValue(QCborValue::Null) : QCborValue(packWords(c.tpl)));
        creds.append(row);
    }
    s.insert(QStringLiteral("credentials"), creds);
    s.insert(QStringLiteral("disabled"), intArray(m_disabledUsers));
    QCborMap names;
    for (auto it = m_names.cbegin(); it != m_names.cend(); ++it)
        names.insert(qint64(it.key()), it.value());
    s.insert(QStringLiteral("names"), names);
    // Both logs are stored as packed bytes, in the layout the log reads send.
    s.insert(QStringLiteral("log"), packRecords(m_log));
    s.insert(QStringLiteral("opLog"), packRecords(m_opLog));
    s.insert(QStringLiteral("bellCount"), m_bellCount);
    s.insert(QStringLiteral("bells"), m_bells);
    auto bytesMap = [](const QMap<qint32, QByteArray>& m) {
        QCborMap out;
        for (auto it = m.cbegin(); it != m.cend(); ++it)
            out.insert(qint64(it.key()), it.value());
        return out;
    };
    s.insert(QStringLiteral("passTimes"), bytesMap(m_passTimes));
    s.insert(QStringLiteral("groupPassTimes"), bytesMap(m_groupPassTimes));
    s.insert(QStringLiteral("timeZoneBlocks"), bytesMap(m_timeZoneBlocks));
    s.insert(QStringLiteral("weekPassTimes"), bytesMap(m_weekPassTimes));
    QCborMap userPass;
    for (auto it = m_userPassTimes.cbegin(); it != m_userPassTimes.cend(); ++it)
        userPass.insert(qint64(it.key()), QCborArray{it->first, it->second});
    s.insert(QStringLiteral("userPassTimes"), userPass);
    QCborMap ctrl;
    for (auto it = m_userCtrl.cbegin(); it != m_userCtrl.cend(); ++it)
        ctrl.insert(qint64(it.key()), QCborArray{intArray(it->weekPass), it->group, intArray(it->dates)});
    s.insert(QStringLiteral("userCtrl"), ctrl);
    s.insert(QStringLiteral("lockGroups"), intArray(m_lockGroups));
    s.insert(QStringLiteral("doors"), intArray(m_doors));
    return s;
}

// The restored state replaces the current one, which is cleared first, so nothing from before the
// load remains.
void EmulatedTerminal::loadState(const QCborMap& s) {
    // Lenient: a value of the wrong shape is left at its default.
    m_clockOffsetSecs = s.value(QStringLiteral("clockOffset")).toInteger(0);
    m_deviceEnabled = s.value(QStringLiteral("deviceEnabled")).toBool(true);
    m_credentials.clear();
    for (const QCborValue& v : s.value(QStringLiteral("credentials")).toArray()) {
        const QCborArray row = v.toArray();
        // Rows of any other length are skipped, and the values are stored without the checks
        // SetEnrollData applies.
        if (row.size() != 6)
            continue;
        Credential c;
        c.privilege = qint32(row.at(2).toInteger());
        c.password = qint32(row.at(3).toInteger());
        c.emachine = qint32(row.at(4).toInteger());
        if (row.at(5).isByteArray())
            c.tpl = unpackWords(row.at(5).toByteArray());
        m_credentials[{qint32(row.at(0).toInteger()), qint32(row.at(1).toInteger())}] = c;
    }
    m_disabledUsers.clear();
    for (const QCborValue& v : s.value(QStringLiteral("disabled")).toArray())
        m_disabledUsers.insert(qint32(v.toInteger()));
    m_names.clear();
    const QCborMap names = s.value(QStringLiteral("names")).toMap();
    for (auto it = names.constBegin(); it != names.constEnd(); ++it)
        m_names.insert(qint32(it.key().toInteger()), it.value().toString());
    m_log = unpackRecords<LogRecord>(s.value(QStringLiteral("log")).toByteArray());
    m_opLog = unpackRecords<OpLogRecord>(s.value(QStringLiteral("opLog")).toByteArray());
    m_bellCount = qint32(s.value(QStringLiteral("bellCount")).toInteger());
    const QByteArray bells = s.value(QStringLiteral("bells")).toByteArray();
    // A bell buffer of the wrong size, as saved by another family, leaves the current one in
    // place.
    if (bells.size() == m_bells.size())
        m_bells = bells;
    auto readBytes = [&s](const QString& key, QMap<qint32, QByteArray>& out) {
        out.clear();
        const QCborMap m = s.value(key).toMap();
        for (auto it = m.constBegin(); it != m.constEnd(); ++it)
            out.insert(qint32(it.key().toInteger()), it.value().toByteArray());
    };
    readBytes(QStringLiteral("passTimes"), m_passTimes);
    readBytes(QStringLiteral("groupPassTimes"), m_groupPassTimes);
    readBytes(QStringLiteral("timeZoneBlocks"), m_timeZoneBlocks);
    readBytes(QStringLiteral("weekPassTimes"), m_weekPassTimes);
    m_userPassTimes.clear();
    const QCborMap userPass = s.value(QStringLiteral("userPassTimes")).toMap();
    for (auto it = userPass.constBegin(); it != userPass.constEnd(); ++it) {
        const QCborArray a = it.value().toArray();
        // The stored rights are taken as saved, without the size check SetUserPassTime applies.
        m_userPassTimes.insert(qint32(it.key().toInteger()),
                               {qint32(a.at(0).toInteger()), a.at(1).toByteArray()});
    }
    m_userCtrl.clear();
    const QCborMap ctrl = s.value(QStringLiteral("userCtrl")).toMap();
    for (auto it = ctrl.constBegin(); it != ctrl.constEnd(); ++it) {
        const QCborArray a = it.value().toArray();
        UserCtrl c;
        const QCborArray wp = a.at(0).toArray();
        const QCborArray dates = a.at(2).toArray();
        // Missing or short arrays read as 0 for every absent value.
        for (int i = 0; i < 4; ++i)
            c.weekPass[i] = qint32(wp.at(i).toInteger());
        c.group = qint32(a.at(1).toInteger());
        for (int i = 0; i < 6; ++i)
            c.dates[i] = qint32(dates.at(i).toInteger());
        m_userCtrl.insert(qint32(it.key().toInteger()), c);
    }
    const QCborArray locks = s.value(QStringLiteral("lockGroups")).toArray();
    // Only as many lock groups as were saved are restored, up to five; the rest keep their values.
    for (int i = 0; i < 5 && i < locks.size(); ++i)
        m_lockGroups[size_t(i)] = qint32(locks.at(i).toInteger());
    const QCborArray doors = s.value(QStringLiteral("doors")).toArray();
    // The door count stays the configured one: extra saved values are ignored, and missing ones
    // leave those doors as they were.
    for (int i = 0; i < m_doors.size() && i < doors.size(); ++i)
        m_doors[i] = qint32(doors.at(i).toInteger());
}
