/*
 * Holds the protocol's shared parts: family names and fault codes, proof keys and the proofs they
 * make, challenges, and little-endian packing of words, records and users. An open password gets
 * its key from a fast hash; any other password goes to Argon2id in a separate key-maker process.
 * KeptKeys caches finished keys under an id hashed from machine and password, runs the makers on
 * its own thread pool and remembers failures with a pause before retrying. proofKey waits for a
 * key while letting the caller yield, and proofOf takes HMAC-SHA256 over a canonical encoding of a
 * message, reusing started keys per thread.
 */
#include "Messages.h"
#include "KeyDerivation.h"

#include <QCborArray>
#include <QCborValue>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QRunnable>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QVarLengthArray>
#include <QWaitCondition>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <iterator>
#include <optional>
#include <sodium.h>

namespace Protocol {

// An out-of-range enum value gives an empty name, which familyFromName never matches.
QString familyName(Family family) {
    switch (family) {
    case Family::FKAttend:
        return QStringLiteral("FKAttend");
    case Family::SBXPC:
        return QStringLiteral("SBXPC");
    case Family::FP_CLOCK:
        return QStringLiteral("FP_CLOCK");
    }
    return {};
}

// family is left untouched when no name matches.
bool familyFromName(QStringView name, Family& family) {
    for (Family f : {Family::FKAttend, Family::SBXPC, Family::FP_CLOCK}) {
        if (name == familyName(f)) {
            family = f;
            return true;
        }
    }
    return false;
}

namespace {

constexpr QByteArrayView kOpenLabel("portavo terminal open key");
constexpr QByteArrayView kMadeForLabel("portavo terminal key made for");

// The label, then the machine number in four big-endian bytes, then the password; machine 1
// appends 00 00 00 01 after the label.
QByteArray labelled(QByteArrayView label, qint32 machine, QByteArrayView password = {}) {
    QByteArray input = label.toByteArray();
    input.resize(input.size() + 4);
    qToBigEndian(machine, input.data() + label.size());
    input.append(password);
    return input;
}

template <size_t N> void hashInto(unsigned char (&out)[N], const QByteArray& input) {
    crypto_generichash(out, N, reinterpret_cast<const unsigned char*>(input.constData()),
                       size_t(input.size()), nullptr, 0);
}

// Derivations asked for anywhere (here or by a key maker), those run in this process, and those
// run on the main thread; proofKeyDerivations reports the first.
std::atomic<quint64> g_derivations{0};
std::atomic<quint64> g_derivationsHere{0};
std::atomic<quint64> g_derivationsOnMainThread{0};

// Fails only when the memory cannot be had; the caller then has no key that proves anything.
bool derive(qint32 machine, QByteArrayView password, ProofKey& key) {
    if (sodium_init() < 0)
        return false;
    // An open password needs no slow hash: its key is a hash of a label and the machine alone, so
    // it is the same at both ends and made at once.
    if (isOpenPassword(password)) {
        unsigned char open[32];
        hashInto(open, labelled(kOpenLabel, machine));
        std::copy(std::begin(open), std::end(open), key.bytes.begin());
        return true;
    }
    ++g_derivations;
    ++g_derivationsHere;
    // Counts the derivations that block the application's main thread.
    if (const QCoreApplication* app = QCoreApplication::instance();
        app && QThread::currentThread() == app->thread())
        ++g_derivationsOnMainThread;
    unsigned char bytes[KeyDerivation::kKeyBytes];
    if (!KeyDerivation::derive(machine, password.data(), size_t(password.size()), bytes))
        return false;
    std::copy(std::begin(bytes), std::end(bytes), key.bytes.begin());
    return true;
}

QMutex g_makerLock;
QString g_makerPath; // set by tests; else found on first use

// Resolved once under the lock and then kept. With the build-time path defined, the maker beside
// the application is used only when it is executable; without it the path is empty when no
// application object exists.
QString keyMakerPath() {
    QMutexLocker held(&g_makerLock);
    if (g_makerPath.isEmpty()) {
        const QString beside = QCoreApplication::instance()
                                   ? QCoreApplication::applicationDirPath() + QStringLiteral("/portavo-keys")
                                   : QString();
#ifdef PORTAVO_KEY_MAKER_PATH
        g_makerPath = !beside.isEmpty() && QFileInfo(beside).isExecutable()
                          ? beside
                          : QStringLiteral(PORTAVO_KEY_MAKER_PATH);
#else
        g_makerPath = beside;
#endif
    }
    return g_makerPath;
}

// The key maker's memory is its own: the 64 MiB are mapped, filled and given back in that process, whose
// memory-map lock no thread of this program ever waits for. Empty with the key made, else why not.
// It runs at the program's priority: every key is asked for because an event, a dial-in or a connect
// waits for it (or soon will), and a lowered one starved behind any other work on the computer and could
// not be raised again once somebody waited for it. Fewer makers than cores keep the windows a core.
QString makeElsewhere(qint32 machine, const QByteArray& password, ProofKey& key) {
    const QString path = keyMakerPath();
    QProcess maker;
    maker.setProgram(path);
    maker.setStandardErrorFile(QProcess::nullDevice());
    maker.start(QIODevice::ReadWrite);
    if (!maker.waitForStarted(kKeyMakerStartMs))
        return QStringLiteral("the key maker %1 could not be started (%2)").arg(path, maker.errorString());
    ++g_derivations;
    // The machine number, a newline and the raw password go to the maker's input, and closing the
    // channel marks where the password ends.
    maker.write(QByteArray::number(machine) + '\n' + password);
    maker.closeWriteChannel();
    // A maker that runs past kKeyMakerMs is killed and given one more second to exit.
    if (!maker.waitForFinished(kKeyMakerMs)) {
        maker.kill();
        maker.waitForFinished(1000);
        return QStringLiteral("the key maker took longer than %1 s").arg(kKeyMakerMs / 1000);
    }
    if (maker.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("the key maker stopped before it was done");
    // Exit code 3 is the maker's report that the memory could not be had.
    if (maker.exitCode() == 3)
        return QStringLiteral("not enough memory to make it (%1 MiB)").arg(kKeyMemoryBytes >> 20);
    // The key comes back as hex on standard output; after decoding, anything but exactly the key's
    // size is a failure.
    const QByteArray bytes = QByteArray::fromHex(maker.readAllStandardOutput().trimmed());
    if (maker.exitCode() != 0 || bytes.size() != qsizetype(key.bytes.size()))
        return QStringLiteral("the key maker failed (exit code %1)").arg(maker.exitCode());
    std::copy(bytes.begin(), bytes.end(), key.bytes.begin());
    return {};
}

// A key nobody can prove: what a failed derivation gives.
ProofKey unprovable() {
    // Fresh random bytes every time, so two failed derivations never share a key.
    ProofKey key;
    randombytes_buf(key.bytes.data(), key.bytes.size());
    return key;
}

struct KeptKeys {
    QMutex lock; // guards everything below but the pool
    QWaitCondition made;
    // The counter is the value of uses at the key's last find or keep; keep evicts the smallest,
    // which is the least recently used key.
    QHash<QByteArray, std::pair<ProofKey, quint64>> keys; // by what each was made for: key, last use
    QHash<QByteArray, QRunnable*> queued;                 // asked for, not started
    QSet<QByteArray> running;
    // Failed since last asked for: why, and when a request nobody waits for may try again.
    QHash<QByteArray, std::pair<QString, QDeadlineTimer>> failed;
    quint64 uses = 0;
    ProofKeyMade onMade;
    std::function<void()> onWait;
    // Last, so that it is gone (its jobs finished) before what they use.
    QThreadPool pool;

    // Fewer makers than cores, so the programs keep a core; each maker holds 64 MiB while it works.
    KeptKeys() { pool.setMaxThreadCount(keyMakersAtOnce()); }
    // Keys nobody made yet are not made at exit.
    ~KeptKeys() { pool.clear(); }

    // Under the lock.
    std::optional<ProofKey> find(const QByteArray& id) {
        const auto it = keys.find(id);
        if (it == keys.end())
            return std::nullopt;
        // Every hit raises the key's counter, which holds it back from eviction.
        it->second = ++uses;
        return it->first;
    }
    void keep(const QByteArray& id, const ProofKey& key) {
        // Once kKeptProofKeys keys are held, the least recently used one goes; replacing an
        // existing id evicts nothing.
        if (!keys.contains(id) && keys.size() >= kKeptProofKeys)
            keys.erase(std::min_element(keys.begin(), keys.end(),
                                        [](const auto& a, const auto& b) { return a.second < b.second; }));
        keys.insert(id, {key, ++uses});
    }
    // Under the lock; starts the job unless the key is kept or on its way.
    void ask(const QByteArray& id, qint32 machine, const QByteArray& password, bool soon) {
        // A key that is already made or being made is never asked for twice; callers wait on made
        // instead.
        if (keys.contains(id) || running.contains(id))
            return;
        // A failed key is tried again at once for whoever waits for it, else after a pause: a terminal
        // resending its events would otherwise start a maker for every datagram.
        if (const auto f = failed.constFind(id); f != failed.cend() && !soon && !f->second.hasExpired())
            return;
        failed.remove(id);
        // A queued job is taken back and restarted at priority 1 when someone now waits for it. If
        // a thread has already picked the job, tryTake fails and the job simply runs.
        if (QRunnable* waiting = queued.value(id)) {
            if (soon && pool.tryTake(waiting))
                pool.start(waiting, 1);
            return;
        }
        QRunnable* job = QRunnable::create([this, id, machine, password] { make(id, machine, password); });
        queued.insert(id, job);
        // A request someone waits for gets priority 1 and a background request 0, so waited-for
        // keys start ahead of prefetches.
        pool.start(job, soon ? 1 : 0);
    }
    void make(const QByteArray& id, qint32 machine, const QByteArray& password) {
        {
            // The id moves from queued to running under the lock, so ask finds it in exactly one
            // of them, and the slow work runs with the lock released.
            QMutexLocker held(&lock);
            queued.remove(id);
            running.insert(id);
        }
        ProofKey key;
        const QString why = makeElsewhere(machine, password, key);
        const bool ok = why.isEmpty();
        ProofKeyMade hook;
        {
            QMutexLocker held(&lock);
            running.remove(id);
            if (ok)
                keep(id, key);
            else
                failed.insert(id, {why, QDeadlineTimer(kFailedKeyRetryMs)});
            // The hook is copied under the lock and called after the lock is released, so it may
            // call these functions without deadlocking on the mutex.
            hook = onMade;
            // wakeAll wakes every proofKey waiter, whatever key it waits for; each one checks its
            // own id again.
            made.wakeAll();
        }
        if (ok && hook)
            hook(machine, password, id, key);
    }
};

KeptKeys& kept() {
    static KeptKeys k;
    return k;
}

// The CBOR of a value as QCborValue::toCbor writes it, for the kinds messages carry (others through Qt's own
// writer), without a stream writer per item: a proof is made for every event and every answer.
void appendHead(QByteArray& out, quint8 major, quint64 n) {
    // The major type fills the top three bits, and the value fills the low five bits or 1, 2, 4 or
    // 8 big-endian bytes after them. For example, n = 300 with major 3 gives 0x79 0x01 0x2c.
    const char kind = char(major << 5);
    char bytes[9];
    qsizetype size = 1;
    if (n < 24) {
        bytes[0] = char(kind | char(n));
    } else if (n <= 0xff) {
        bytes[0] = char(kind | 24);
        bytes[1] = char(n);
        size = 2;
    } else if (n <= 0xffff) {
        bytes[0] = char(kind | 25);
        qToBigEndian(quint16(n), bytes + 1);
        size = 3;
    } else if (n <= 0xffffffffu) {
        bytes[0] = char(kind | 26);
        qToBigEndian(quint32(n), bytes + 1);
        size = 5;
    } else {
        bytes[0] = char(kind | 27);
        qToBigEndian(n, bytes + 1);
        size = 9;
    }
    out.append(bytes, size);
}

void appendCbor(QByteArray& out, const QCborValue& v) {
    switch (v.type()) {
    case QCborValue::Integer: {
        const qint64 n = v.toInteger();
        // A negative n is written as major 1 carrying -1 - n, so -10 is written as 9.
        if (n >= 0)
            appendHead(out, 0, quint64(n));
        else
            appendHead(out, 1, quint64(-1 - n));
        return;
    }
    case QCborValue::ByteArray: {
        const QByteArray bytes = v.toByteArray();
        appendHead(out, 2, quint64(bytes.size()));
        out.append(bytes);
        return;
    }
    case QCborValue::String: {
        // The length counts UTF-8 bytes, not QString characters.
        const QByteArray text = v.toString().toUtf8();
        appendHead(out, 3, quint64(text.size()));
        out.append(text);
        return;
    }
    case QCborValue::Array: {
        const QCborArray items = v.toArray();
        appendHead(out, 4, quint64(items.size()));
        for (const QCborValue& item : items)
            appendCbor(out, item);
        return;
    }
    case QCborValue::Map: {
        const QCborMap map = v.toMap();
        appendHead(out, 5, quint64(map.size()));
        // Pairs go out in the map's own order; proofOf sorts them afterwards.
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            appendCbor(out, it.key());
            appendCbor(out, it.value());
        }
        return;
    }
    case QCborValue::False:
        out.append(char(0xf4));
        return;
    case QCborValue::True:
        out.append(char(0xf5));
        return;
    case QCborValue::Null:
        out.append(char(0xf6));
        return;
    case QCborValue::Undefined:
        out.append(char(0xf7));
        return;
    default:
        // Any other kind falls back to QCborValue::toCbor.
        out.append(v.toCbor());
        return;
    }
}

// HMAC-SHA256 keyed with a proof key. The key's own blocks are hashed once per key and thread, not again
// for every message: a host port answers a handful of machines all day.
void keyedHash(unsigned char (&mac)[crypto_auth_hmacsha256_BYTES], QByteArrayView bytes,
               const ProofKey& key) {
    static_assert(sizeof key.bytes == crypto_auth_hmacsha256_KEYBYTES);
    constexpr int kKeys = 16;
    struct Started {
        ProofKey key;
        crypto_auth_hmacsha256_state state;
    };
    // Up to 16 started states per thread. An unknown key takes a free slot, or else the slots are
    // reused in turn through replaced.
    thread_local std::array<Started, kKeys> started;
    thread_local int used = 0, replaced = 0;
    int i = 0;
    while (i < used && started[size_t(i)].key.bytes != key.bytes)
        ++i;
    if (i == used) {
        i = used < kKeys ? used++ : replaced++ % kKeys;
        started[size_t(i)].key = key;
        crypto_auth_hmacsha256_init(&started[size_t(i)].state, key.bytes.data(), key.bytes.size());
    }
    // The started state is copied, so the cached one stays at the key's start for the next
    // message.
    crypto_auth_hmacsha256_state state = started[size_t(i)].state;
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(bytes.data()),
                                  quint64(bytes.size()));
    crypto_auth_hmacsha256_final(&state, mac);
}

} // namespace

// An empty password and "0" both count as open.
bool isOpenPassword(QByteArrayView password) {
    return password.isEmpty() || password == QByteArrayView("0");
}

ProofKey deriveProofKey(qint32 machine, QByteArrayView password) {
    ProofKey key;
    // A failed derivation still returns a key, but one that proves nothing.
    return derive(machine, password, key) ? key : unprovable();
}

QByteArray proofKeyFor(qint32 machine, QByteArrayView password) {
    unsigned char check[16];
    if (sodium_init() < 0)
        return {};
    // The id is a 16-byte hash of label, machine and password written as 32 hex characters, so the
    // cache holds no password as its key.
    hashInto(check, labelled(kMadeForLabel, machine, password));
    return QByteArray(reinterpret_cast<const char*>(check), sizeof check).toHex();
}

std::optional<ProofKey> keptProofKey(qint32 machine, QByteArrayView password) {
    // Open passwords are never cached; their key is derived on the spot each time.
    if (isOpenPassword(password)) {
        ProofKey key;
        derive(machine, password, key);
        return key;
    }
    KeptKeys& k = kept();
    QMutexLocker held(&k.lock);
    return k.find(proofKeyFor(machine, password));
}

bool proofKeyKept(qint32 machine, QByteArrayView password) {
    if (isOpenPassword(password))
        return true;
    KeptKeys& k = kept();
    QMutexLocker held(&k.lock);
    return k.keys.contains(proofKeyFor(machine, password));
}

void requestProofKey(qint32 machine, QByteArrayView password, bool soon) {
    if (isOpenPassword(password))
        return;
    KeptKeys& k = kept();
    QMutexLocker held(&k.lock);
    // The password is copied, since the view need not outlive the job.
    k.ask(proofKeyFor(machine, password), machine, password.toByteArray(), soon);
}

ProofKey proofKey(qint32 machine, QByteArrayView password, const std::function<void()>& yield) {
    if (std::optional<ProofKey> key = keptProofKey(machine, password))
        return *key;
    const QByteArray id = proofKeyFor(machine, password);
    KeptKeys& k = kept();
    QMutexLocker held(&k.lock);
    // soon = true also retries a failed key at once and lifts a queued job to priority 1.
    k.ask(id, machine, password.toByteArray(), true);
    bool told = false;
    for (;;) {
        if (const std::optional<ProofKey> key = k.find(id))
            return *key;
        // ask with soon cleared the earlier failure, so only a failure recorded during this wait
        // ends it with an unprovable key.
        if (k.failed.contains(id))
            return unprovable();
        // A key evicted, or cleared by forgetProofKeys, between its making and this check is asked
        // for again.
        if (!k.queued.contains(id) && !k.running.contains(id)) // forgotten meanwhile
            k.ask(id, machine, password.toByteArray(), true);
        if (yield) {
            // With yield, each wait lasts at most 20 ms and the lock is released around yield, so
            // the caller keeps working. The wait notice is taken only on the first round.
            k.made.wait(&k.lock, 20);
            const std::function<void()> notice = told ? std::function<void()>() : k.onWait;
            told = true;
            held.unlock();
            if (notice)
                notice();
            yield();
            held.relock();
        } else {
            // Without yield the thread blocks until some maker finishes.
            k.made.wait(&k.lock);
        }
    }
}

ProofKey proofKey(qint32 machine, qint32 password) {
    // A numeric password is its decimal text: 1234 becomes "1234", and 0 becomes "0", which is
    // open.
    return proofKey(machine, QByteArray::number(password));
}

void keepProofKey(const QByteArray& madeFor, const ProofKey& key) {
    KeptKeys& k = kept();
    QMutexLocker held(&k.lock);
    // A key already kept under that id stays as it is.
    if (!k.keys.contains(madeFor))
        k.keep(madeFor, key);
}

void setProofKeyMade(ProofKeyMade made) {
    KeptKeys& k = kept();
    QMutexLocker held(&k.lock);
    k.onMade = std::move(made);
}

void setProofKeyWaitNotice(std::function<void()> notice) {
    KeptKeys& k = kept();
    QMutexLocker held(&k.lock);
    k.onWait = std::move(notice);
}

quint64 proofKeyDerivations() {
    return g_derivations.load();
}

int keyMakersAtOnce() {
    // One less than the cores, at least 1 and at most kKeyMakersAtOnce; 8 cores give 7 unless the
    // limit is lower.
    return qBound(1, QThread::idealThreadCount() - 1, kKeyMakersAtOnce);
}

quint64 proofKeyDerivationsInThisProcess() {
    return g_derivationsHere.load();
}

QString proofKeyFailure(qint32 machine, QByteArrayView password) {
    if (isOpenPassword(password))
        return {};
    KeptKeys& k = kept();
    QMutexLocker held(&k.lock);
    // Empty when the key has not failed, or when a later ask cleared its failure.
    return k.failed.value(proofKeyFor(machine, password)).first;
}

void setProofKeyMaker(const QString& path) {
    QMutexLocker held(&g_makerLock);
    g_makerPath = path;
}

quint64 proofKeyDerivationsOnMainThread() {
    return g_derivationsOnMainThread.load();
}

void forgetProofKeys() {
    KeptKeys& k = kept();
    QMutexLocker held(&k.lock);
    // Queued and running makers are left alone and keep their keys when they finish.
    k.keys.clear();
    k.failed.clear();
}

QByteArray proofOf(const QCborMap& message, const ProofKey& key) {
    // Every key and value is encoded once, into one buffer; the pairs are then laid out in the order of
    // their keys' bytes. A key that comes twice counts once, with its first value, as a lookup finds it.
    struct Pair {
        qsizetype key, value, end;
    };
    QByteArray parts;
    parts.reserve(256);
    QVarLengthArray<Pair, 16> pairs;
    for (auto it = message.cbegin(); it != message.cend(); ++it) {
        Pair p;
        p.key = parts.size();
        appendCbor(parts, it.key());
        p.value = parts.size();
        // The key is already encoded here, and a text key "proof" is skipped without encoding its
        // value, so a message is proven without its own proof.
        if (QByteArrayView(parts).sliced(p.key) == QByteArrayView("\x65proof"))
            continue;
        appendCbor(parts, it.value());
        p.end = parts.size();
        pairs.append(p);
    }
    const auto keyOf = [&parts](const Pair& p) {
        return QByteArrayView(parts.constData() + p.key, p.value - p.key);
    };
    // Comparing encoded bytes makes the order depend only on the keys, not on the order in which
    // the map was built.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [&](const Pair& a, const Pair& b) { return keyOf(a) < keyOf(b); });
    const auto last = std::unique(pairs.begin(), pairs.end(),
                                  [&](const Pair& a, const Pair& b) { return keyOf(a) == keyOf(b); });
    QByteArray ordered;
    ordered.reserve(parts.size() + 9);
    // The map head counts only the pairs that remain after the duplicates and the proof are
    // dropped.
    appendHead(ordered, 5, quint64(last - pairs.begin()));
    for (auto p = pairs.begin(); p != last; ++p)
        ordered.append(parts.constData() + p->key, p->end - p->key);
    unsigned char mac[crypto_auth_hmacsha256_BYTES];
    keyedHash(mac, ordered, key);
    // The proof is the first kProofBytes of the HMAC.
    return QByteArray(reinterpret_cast<const char*>(mac), kProofBytes);
}

bool proven(const QCborMap& message, const ProofKey& key) {
    return sameProof(message.value(QLatin1String("proof")).toByteArray(), proofOf(message, key));
}

bool sameProof(const QByteArray& given, const QByteArray& expected) {
    if (given.size() != expected.size())
        return false;
    // Every byte is compared, whatever the earlier ones gave, so the time taken does not depend on
    // where the first difference lies.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < given.size(); ++i)
        diff |= uchar(given[i]) ^ uchar(expected[i]);
    return diff == 0;
}

QByteArray newChallenge() {
    QByteArray challenge(kChallengeBytes, Qt::Uninitialized);
    // The buffer is filled as 32-bit words, so only whole words of kChallengeBytes get random
    // bytes.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(challenge.data()),
                                          kChallengeBytes / qsizetype(sizeof(quint32)));
    return challenge;
}

QByteArray challengeAnswer(QLatin1StringView op, qint32 machine, const QByteArray& challenge,
                           const ProofKey& key) {
    QCborMap message;
    // Both ends build this same map of op, machine and challenge, with no proof key.
    message.insert(Key::Op, op);
    message.insert(Key::Machine, machine);
    message.insert(Key::Challenge, challenge);
    return proofOf(message, key);
}

int familyCode(Family family, Fault fault) {
    // FKAttend codes are negative; Busy shares -6 with Refused, and a fault outside the cases also
    // gives -6.
    if (family == Family::FKAttend) {
        switch (fault) {
        case Fault::NotSupported:
            return 0;
        case Fault::NoLink:
            return -2;
        case Fault::WriteFailed:
            return -3;
        case Fault::ReadFailed:
            return -4;
        case Fault::InvalidParam:
            return -5;
        case Fault::Refused:
            return -6;
        case Fault::EndOfData:
            return -7;
        case Fault::NotFound:
            return -8;
        case Fault::Memory:
            return -9;
        case Fault::Full:
            return -11;
        case Fault::Exists:
            return -12;
        case Fault::ManagerFull:
            return -14;
        case Fault::Busy:
            return -6;
        }
        return -6;
    }
    // A face terminal has no data of a user it does not hold: told apart from a refusal.
    if (family == Family::SBXPC && fault == Fault::NotFound)
        return 6;
    // Outside FKAttend, NotFound gives 6 only for SBXPC; any other family gets 5, like the
    // refusals.
    switch (fault) {
    case Fault::NoLink:
        return 1;
    case Fault::WriteFailed:
        return 2;
    case Fault::ReadFailed:
        return 3;
    case Fault::InvalidParam:
        return 4;
    case Fault::NotSupported:
    case Fault::Refused:
    case Fault::NotFound:
    case Fault::Exists:
        return 5;
    case Fault::EndOfData:
        return 6;
    case Fault::Memory:
    case Fault::Full:
    case Fault::ManagerFull:
        return 7;
    case Fault::Busy:
        return 8;
    }
    return 5;
}

QByteArray packWords(std::span<const qint32> words) {
    // Four little-endian bytes per word, so 1 packs as 01 00 00 00.
    QByteArray out(qsizetype(words.size()) * 4, Qt::Uninitialized);
    char* p = out.data();
    for (qint32 w : words) {
        qToLittleEndian<qint32>(w, p);
        p += 4;
    }
    return out;
}

QList<qint32> unpackWords(const QByteArray& bytes) {
    // A trailing 1 to 3 bytes that make no whole word are dropped.
    QList<qint32> words(bytes.size() / 4);
    const char* p = bytes.constData();
    for (qint32& w : words) {
        w = qFromLittleEndian<qint32>(p);
        p += 4;
    }
    return words;
}

template <typename Record> QByteArray packRecords(const QList<Record>& records) {
    // Record::kFields words per record, in the order of r.v.
    QByteArray out(records.size() * Record::kFields * 4, Qt::Uninitialized);
    char* p = out.data();
    for (const Record& r : records) {
        for (qint32 w : r.v) {
            qToLittleEndian<qint32>(w, p);
            p += 4;
        }
    }
    return out;
}

template <typename Record> QList<Record> unpackRecords(const QByteArray& bytes, bool* ok) {
    constexpr qsizetype width = Record::kFields * 4;
    // ok is false for a size that is not a multiple of the record width, yet the whole records are
    // still returned.
    if (ok)
        *ok = bytes.size() % width == 0;
    QList<Record> records(bytes.size() / width);
    const char* p = bytes.constData();
    for (Record& r : records) {
        for (qint32& w : r.v) {
            w = qFromLittleEndian<qint32>(p);
            p += 4;
        }
    }
    return records;
}

// Only these two record types are built here, so other types cannot use the templates.
template QByteArray packRecords<LogRecord>(const QList<LogRecord>&);
template QByteArray packRecords<OpLogRecord>(const QList<OpLogRecord>&);
template QList<LogRecord> unpackRecords<LogRecord>(const QByteArray&, bool*);
template QList<OpLogRecord> unpackRecords<OpLogRecord>(const QByteArray&, bool*);

QByteArray packUsers(const QList<UserEntry>& users) {
    QList<qint32> words;
    words.reserve(users.size() * 5);
    // Five words per user in this order; unpackUsers reads them back the same way.
    for (const UserEntry& u : users)
        words << u.enroll << u.emachine << u.backup << u.privilege << u.enabled;
    return packWords(words);
}

QList<UserEntry> unpackUsers(const QByteArray& bytes, bool* ok) {
    // 20 bytes per user; a partial user at the end is dropped and ok is set false.
    if (ok)
        *ok = bytes.size() % 20 == 0;
    const QList<qint32> words = unpackWords(bytes);
    QList<UserEntry> users;
    users.reserve(words.size() / 5);
    for (qsizetype i = 0; i + 5 <= words.size(); i += 5)
        users.append({words[i], words[i + 1], words[i + 2], words[i + 3], words[i + 4]});
    return users;
}

} // namespace Protocol
