#include "Messages.h"

#include <QCborValue>
#include <QHash>
#include <QMessageAuthenticationCode>
#include <QMutex>
#include <QRandomGenerator>
#include <QtEndian>
#include <algorithm>
#include <optional>
#include <sodium.h>

namespace Protocol {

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

constexpr QByteArrayView kSaltLabel("portavo terminal proof key");

// Fails only when the memory cannot be had; the caller then has no key that proves anything.
bool derive(qint32 machine, QByteArrayView password, ProofKey& key) {
    if (sodium_init() < 0)
        return false;
    QByteArray input = kSaltLabel.toByteArray();
    input.resize(input.size() + 4);
    qToBigEndian(machine, input.data() + kSaltLabel.size());
    unsigned char salt[crypto_pwhash_SALTBYTES];
    crypto_generichash(salt, sizeof salt, reinterpret_cast<const unsigned char*>(input.constData()),
                       size_t(input.size()), nullptr, 0);
    return crypto_pwhash(key.bytes.data(), key.bytes.size(), password.isNull() ? "" : password.data(),
                         size_t(password.size()), salt, kKeyPasses, kKeyMemoryBytes,
                         crypto_pwhash_ALG_ARGON2ID13) == 0;
}

// A key nobody can prove: what a failed derivation gives.
ProofKey unprovable() {
    ProofKey key;
    randombytes_buf(key.bytes.data(), key.bytes.size());
    return key;
}

struct KeptKeys {
    QMutex lock;     // guards keys and uses
    QMutex deriving; // one derivation at a time, so a burst holds one derivation's memory
    QHash<QByteArray, std::pair<ProofKey, quint64>> keys; // by machine and password: key, last use
    quint64 uses = 0;

    std::optional<ProofKey> find(const QByteArray& id) {
        QMutexLocker held(&lock);
        const auto it = keys.find(id);
        if (it == keys.end())
            return std::nullopt;
        it->second = ++uses;
        return it->first;
    }
    void keep(const QByteArray& id, const ProofKey& key) {
        QMutexLocker held(&lock);
        if (keys.size() >= kKeptProofKeys)
            keys.erase(std::min_element(keys.begin(), keys.end(),
                                        [](const auto& a, const auto& b) { return a.second < b.second; }));
        keys.insert(id, {key, ++uses});
    }
};

KeptKeys& kept() {
    static KeptKeys k;
    return k;
}

QByteArray keyId(qint32 machine, QByteArrayView password) {
    QByteArray id(4, '\0');
    qToBigEndian(machine, id.data());
    id.append(password);
    return id;
}

} // namespace

ProofKey deriveProofKey(qint32 machine, QByteArrayView password) {
    ProofKey key;
    return derive(machine, password, key) ? key : unprovable();
}

ProofKey proofKey(qint32 machine, QByteArrayView password) {
    const QByteArray id = keyId(machine, password);
    KeptKeys& k = kept();
    if (const std::optional<ProofKey> key = k.find(id))
        return *key;
    QMutexLocker one(&k.deriving);
    if (const std::optional<ProofKey> key = k.find(id)) // derived by another thread meanwhile
        return *key;
    ProofKey key;
    if (!derive(machine, password, key))
        return unprovable();
    k.keep(id, key);
    return key;
}

bool proofKeyKept(qint32 machine, QByteArrayView password) {
    QMutexLocker held(&kept().lock);
    return kept().keys.contains(keyId(machine, password));
}

ProofKey proofKey(qint32 machine, qint32 password) {
    return proofKey(machine, QByteArray::number(password));
}

QByteArray proofOf(const QCborMap& message, const ProofKey& key) {
    QList<QByteArray> keys;
    QCborMap ordered;
    for (auto it = message.cbegin(); it != message.cend(); ++it)
        if (it.key().toString() != QLatin1String("proof"))
            keys.append(it.key().toCbor());
    std::sort(keys.begin(), keys.end());
    for (const QByteArray& k : std::as_const(keys)) {
        const QCborValue v = QCborValue::fromCbor(k);
        ordered.insert(v, message.value(v));
    }
    const QByteArray keyBytes(reinterpret_cast<const char*>(key.bytes.data()), qsizetype(key.bytes.size()));
    return QMessageAuthenticationCode::hash(QCborValue(ordered).toCbor(), keyBytes,
                                            QCryptographicHash::Sha256)
        .left(kProofBytes);
}

bool proven(const QCborMap& message, const ProofKey& key) {
    return sameProof(message.value(QLatin1String("proof")).toByteArray(), proofOf(message, key));
}

bool sameProof(const QByteArray& given, const QByteArray& expected) {
    if (given.size() != expected.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < given.size(); ++i)
        diff |= uchar(given[i]) ^ uchar(expected[i]);
    return diff == 0;
}

QByteArray newChallenge() {
    QByteArray challenge(kChallengeBytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(challenge.data()),
                                          kChallengeBytes / qsizetype(sizeof(quint32)));
    return challenge;
}

QByteArray challengeAnswer(QLatin1StringView op, qint32 machine, const QByteArray& challenge,
                           const ProofKey& key) {
    QCborMap message;
    message.insert(Key::Op, op);
    message.insert(Key::Machine, machine);
    message.insert(Key::Challenge, challenge);
    return proofOf(message, key);
}

int familyCode(Family family, Fault fault) {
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
    QByteArray out(qsizetype(words.size()) * 4, Qt::Uninitialized);
    char* p = out.data();
    for (qint32 w : words) {
        qToLittleEndian<qint32>(w, p);
        p += 4;
    }
    return out;
}

QList<qint32> unpackWords(const QByteArray& bytes) {
    QList<qint32> words(bytes.size() / 4);
    const char* p = bytes.constData();
    for (qint32& w : words) {
        w = qFromLittleEndian<qint32>(p);
        p += 4;
    }
    return words;
}

template <typename Record> QByteArray packRecords(const QList<Record>& records) {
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

template QByteArray packRecords<LogRecord>(const QList<LogRecord>&);
template QByteArray packRecords<OpLogRecord>(const QList<OpLogRecord>&);
template QList<LogRecord> unpackRecords<LogRecord>(const QByteArray&, bool*);
template QList<OpLogRecord> unpackRecords<OpLogRecord>(const QByteArray&, bool*);

QByteArray packUsers(const QList<UserEntry>& users) {
    QList<qint32> words;
    words.reserve(users.size() * 5);
    for (const UserEntry& u : users)
        words << u.enroll << u.emachine << u.backup << u.privilege << u.enabled;
    return packWords(words);
}

QList<UserEntry> unpackUsers(const QByteArray& bytes, bool* ok) {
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
