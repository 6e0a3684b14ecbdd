#pragma once

#include "KeyDerivation.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCborMap>
#include <QList>
#include <QString>
#include <QStringView>
#include <array>
#include <functional>
#include <optional>
#include <span>

// Message keys, families, failure kinds and the packed word layouts shared by the controls and the emulator.
namespace Protocol {

enum class Family { FKAttend, SBXPC, FP_CLOCK };

QString familyName(Family family);
bool familyFromName(QStringView name, Family& family);

// Keys of every request and reply.
namespace Key {
inline constexpr QLatin1StringView Op{"op"};
inline constexpr QLatin1StringView Machine{"m"};
inline constexpr QLatin1StringView Id{"id"};
inline constexpr QLatin1StringView Ok{"ok"};
inline constexpr QLatin1StringView End{"end"};
inline constexpr QLatin1StringView Code{"code"};
inline constexpr QLatin1StringView More{"more"};
inline constexpr QLatin1StringView Error{"error"};
inline constexpr QLatin1StringView Challenge{"challenge"};
inline constexpr QLatin1StringView Answer{"answer"};
} // namespace Key

// Why a terminal refused a request; each family turns it into its own result code.
enum class Fault {
    NotSupported,
    NoLink,      // link not open or not authenticated
    WriteFailed, // the host could not send
    ReadFailed,  // no reply in time, or a reply that was not one
    InvalidParam,
    Refused, // the terminal could not carry the operation out
    EndOfData,
    NotFound,
    Memory,
    Full,
    Exists,
    ManagerFull,
    Busy,
};

int familyCode(Family family, Fault fault);
constexpr int kSuccessCodeFK = 1;

// The key of every proof, derived from a communication password by Argon2id (kKeyPasses passes over
// kKeyMemoryBytes) with a salt of the machine number, so that whoever recorded a proof pays that work for
// every password they try against it. Password 0 (or none), known to everyone, proves nothing and costs
// no derivation: its key is a plain hash of the machine number.
constexpr unsigned long long kKeyPasses = KeyDerivation::kPasses;
constexpr size_t kKeyMemoryBytes = KeyDerivation::kMemoryBytes;
struct ProofKey {
    std::array<unsigned char, 32> bytes{};
};
// "0" or empty: the password of a machine that has none.
bool isOpenPassword(QByteArrayView password);
// Derives anew on every call: slow on purpose (except for an open password).
ProofKey deriveProofKey(qint32 machine, QByteArrayView password);

// Kept keys. Each key is made by a key maker process (portavo-keys, beside the program) that a worker
// thread starts and waits for, at the program's priority; at most kKeyMakersAtOnce and fewer than the
// cores at once, never twice at the same time; at most kKeptProofKeys are kept, the one unused longest
// dropped first. Safe from any thread.
constexpr qsizetype kKeptProofKeys = 4096;
// Each maker holds 64 MiB while it works; six at once make a start with 50 new keys about as fast as seven on
// a busy 8-core computer, with 64 MiB less at its peak.
constexpr int kKeyMakersAtOnce = 6;
int keyMakersAtOnce(); // on this computer
constexpr int kKeyMakerStartMs = 10000;
constexpr int kKeyMakerMs = 120000;      // a maker still working then is stopped, its key failed
constexpr int kFailedKeyRetryMs = 10000; // a failed key asked for in the background is tried again after
// What a key was made for: a check of machine number and password, kept with the key.
QByteArray proofKeyFor(qint32 machine, QByteArrayView password);
// The key when it is kept (or needs no making); never derives and never waits.
std::optional<ProofKey> keptProofKey(qint32 machine, QByteArrayView password);
bool proofKeyKept(qint32 machine, QByteArrayView password);
// Has the key made on a worker unless it is kept or being made; `soon` puts it before keys nobody waits for.
void requestProofKey(qint32 machine, QByteArrayView password, bool soon = false);
// The key, made on a worker when it is not kept, waiting for it; `yield` runs every 20 ms meanwhile (a
// window's thread keeps painting).
ProofKey proofKey(qint32 machine, QByteArrayView password, const std::function<void()>& yield = {});
// A numeric communication password, as its decimal text.
ProofKey proofKey(qint32 machine, qint32 password);
// Keeps a key made earlier (read back from where it was stored) under what it was made for.
void keepProofKey(const QByteArray& madeFor, const ProofKey& key);
// Runs on the worker after each key it made (to store it).
using ProofKeyMade = std::function<void(qint32 machine, const QByteArray& password, const QByteArray& madeFor,
                                        const ProofKey&)>;
void setProofKeyMade(ProofKeyMade made);
// Runs once on a thread that starts waiting for a key with a yield (a window's thread; to say so).
void setProofKeyWaitNotice(std::function<void()> notice);
// Why the key could not be made, when its last making failed (empty otherwise).
QString proofKeyFailure(qint32 machine, QByteArrayView password);
// For tests and benchmarks: the keys derived so far, and forgetting every kept key as a new start would.
quint64 proofKeyDerivations();
quint64 proofKeyDerivationsInThisProcess(); // not by a key maker
quint64 proofKeyDerivationsOnMainThread();  // the application's thread, where the windows run
void forgetProofKeys();
// For tests: the key maker to start (empty: the one beside the program, else the one built).
void setProofKeyMaker(const QString& path);

// Proves that a message comes from someone who knows the communication password, which itself never
// travels: HMAC-SHA256 keyed with the password's key, over the deterministic CBOR encoding (keys ordered by
// their encoded bytes) of the message without its "proof"; the first kProofBytes bytes.
constexpr qsizetype kProofBytes = 16;
QByteArray proofOf(const QCborMap& message, const ProofKey& key);
// The message carries the proof of that key.
bool proven(const QCborMap& message, const ProofKey& key);
// Compared in full whatever differs, so the time taken tells nothing about the proof.
bool sameProof(const QByteArray& given, const QByteArray& expected);

// Greetings prove the password by challenge and response: the side that checks sends a fresh random
// challenge, the other answers it with challengeAnswer. `op` names the greeting, so an answer given for
// one kind of greeting is worth nothing in another.
constexpr qsizetype kChallengeBytes = 16;
QByteArray newChallenge();
QByteArray challengeAnswer(QLatin1StringView op, qint32 machine, const QByteArray& challenge,
                           const ProofKey& key);

// Word buffers travel as byte strings of little-endian signed 32-bit words.
QByteArray packWords(std::span<const qint32> words);
QList<qint32> unpackWords(const QByteArray& bytes);

// One general-log record, the twelve values of the FP_CLOCK record; the other families read their subset.
struct LogRecord {
    enum Field {
        TMachine,
        Enroll,
        EMachine,
        Verify,
        InOut,
        DoorEvent,
        Year,
        Month,
        Day,
        Hour,
        Minute,
        Second
    };
    static constexpr int kFields = 12;
    std::array<qint32, kFields> v{};
};

// One operation-log record: the thirteen values of GetOperationLogData.
struct OpLogRecord {
    enum Field {
        TMachine,
        SEnroll,
        SMachine,
        GEnroll,
        GMachine,
        Kind,
        Backup,
        Year,
        Month,
        Day,
        Hour,
        Minute,
        Second
    };
    static constexpr int kFields = 13;
    std::array<qint32, kFields> v{};
};

// Operation-log kinds the emulated terminals write.
enum OpLogKind {
    OpEnrollUser = 3,
    OpEnrollManager = 4,
    OpDelete = 5,
    OpPrivilege = 6,
    OpClearAll = 7,
    OpClearLog = 8,
    OpSetTime = 9
};

// One credential of the user list: enrol number, enrolled-machine number, backup number, privilege, enabled.
struct UserEntry {
    qint32 enroll = 0, emachine = 0, backup = 0, privilege = 0, enabled = 1;
};

template <typename Record> QByteArray packRecords(const QList<Record>& records);
template <typename Record> QList<Record> unpackRecords(const QByteArray& bytes, bool* ok = nullptr);

QByteArray packUsers(const QList<UserEntry>& users);
QList<UserEntry> unpackUsers(const QByteArray& bytes, bool* ok = nullptr);

// Records per stream frame; keeps every frame far below kMaxFrameBytes.
constexpr int kRecordsPerFrame = 8192;
constexpr int kTemplatesPerBatch = 256;
// What one terminal holds at most, whatever its family; a longer stream is refused.
constexpr qsizetype kMaxLogRecords = 500000;
constexpr qsizetype kMaxOpLogRecords = 100000;
constexpr qsizetype kMaxUserEntries = 100000;

} // namespace Protocol
