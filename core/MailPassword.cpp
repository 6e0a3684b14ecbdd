/*
 * Seals and opens mail passwords with libsodium's secretbox under a key kept in a file. A sealed
 * text is sb1: followed by base64 of a random nonce and the MAC-prefixed ciphertext. seal makes
 * the key on first need, but refuses when sealed rows exist without one; open never makes a key.
 * Failures throw AppError with numbers the windows can tell apart, and each key read is wiped
 * after use.
 */
#include "MailPassword.h"
#include "AppError.h"
#include "Database.h"
#include "ProgramFolder.h"
#include "ProgramSettings.h"

#include <QDir>

#include <QByteArray>
#include <QFile>
#include <QSqlQuery>
#include <sodium.h>

namespace MailPassword {

namespace {

const QString kSource = QStringLiteral("Mail password");
const QByteArray kPrefix = QByteArrayLiteral("sb1:");

[[noreturn]] void fail(const QString& text, qint64 number = AppError::StatementFailed) {
    throw AppError(text, number, kSource);
}

void ensureSodium() {
    // sodium_init returns 0 or 1 on success and -1 on failure, so only a negative result stops;
    // calling it again is harmless.
    if (sodium_init() < 0)
        fail("The encryption library could not start.");
}

QByteArray readKey(qint64 number = AppError::StatementFailed) {
    QFile f(keyFile());
    if (!f.open(QIODevice::ReadOnly))
        fail("The mail password key " + keyFile() + " cannot be read: " + f.errorString(), number);
    const QByteArray key = f.readAll();
    // A file of any other length than the secretbox key size is refused, not padded or cut.
    if (key.size() != crypto_secretbox_KEYBYTES)
        fail("The mail password key " + keyFile() + " is damaged.", number);
    return key;
}

QByteArray keyForSealing() {
    if (!QFile::exists(keyFile())) {
        // A key made silently over sealed passwords would leave them unreadable for good.
        if (sealedCount() > 0)
            fail("The mail password key " + keyFile() +
                     " is missing, and stored mail passwords were sealed "
                     "with it.",
                 KeyMissing);
        // Reached only when no key file exists and no office holds a sealed password, so a new key
        // leaves nothing unreadable.
        createKey();
    }
    return readKey();
}

} // namespace

void createKey() {
    ensureSodium();
    QByteArray key(crypto_secretbox_KEYBYTES, '\0');
    randombytes_buf(key.data(), static_cast<size_t>(key.size()));
    QFile f(keyFile());
    // Created private from the start, so the key is never readable by others.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        f.write(key) != key.size() || !f.flush()) {
        const QString why = f.errorString();
        f.close();
        f.remove();
        fail("The mail password key " + keyFile() + " cannot be written: " + why);
    }
    f.close();
    sodium_memzero(key.data(), static_cast<size_t>(key.size()));
}

int sealedCount() {
    // Blank or whitespace-only Pwd values count as no password.
    return Database::scalar("SELECT COUNT(*) FROM COMPMST WHERE Pwd IS NOT NULL AND TRIM(Pwd) <> ''").toInt();
}

QString keyFile() {
    const QString set = ProgramSettings::current().mailKeyFile.trimmed();
    // A relative setting resolves against the program folder; an absolute one is used as it is.
    return QDir(ProgramFolder::path()).absoluteFilePath(set.isEmpty() ? QStringLiteral("mail.key") : set);
}

QString seal(const QString& password) {
    if (password.isEmpty())
        return QString();
    ensureSodium();
    QByteArray key = keyForSealing();
    const QByteArray plain = password.toUtf8();
    // Nonce first, then the ciphertext that crypto_secretbox_easy writes with its MAC in front: a
    // 5-byte password makes 24+16+5 = 45 bytes.
    QByteArray box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(box.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.constData()),
                          static_cast<unsigned long long>(plain.size()), nonce,
                          reinterpret_cast<const unsigned char*>(key.constData()));
    sodium_memzero(key.data(), static_cast<size_t>(key.size()));
    return QString::fromLatin1(kPrefix + box.toBase64());
}

QString open(const QString& stored) {
    if (stored.isEmpty())
        return QString();
    ensureSodium();
    const QByteArray text = stored.toLatin1();
    // Decoded before the prefix check. The check below rejects any text without sb1: and any box
    // too short to hold a nonce and a MAC.
    const QByteArray box = QByteArray::fromBase64(text.mid(kPrefix.size()));
    if (!text.startsWith(kPrefix) || box.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        fail("The stored mail password is not in the expected form.", Unreadable);
    QByteArray key = readKey(Unreadable);
    const auto* nonce = reinterpret_cast<const unsigned char*>(box.constData());
    // The ciphertext length includes the MAC, so the plain text is MAC bytes shorter; the size
    // check above keeps that non-negative.
    const qsizetype cipherSize = box.size() - crypto_secretbox_NONCEBYTES;
    QByteArray plain(cipherSize - crypto_secretbox_MACBYTES, '\0');
    const int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                              nonce + crypto_secretbox_NONCEBYTES,
                                              static_cast<unsigned long long>(cipherSize), nonce,
                                              reinterpret_cast<const unsigned char*>(key.constData()));
    sodium_memzero(key.data(), static_cast<size_t>(key.size()));
    // A non-zero result means the MAC did not verify: another key or an altered text.
    if (rc != 0)
        fail("The stored mail password cannot be read with the key " + keyFile() + ".", Unreadable);
    return QString::fromUtf8(plain);
}

QString ofCompany(const QString& companyId) {
    Database::Query q =
        Database::exec("SELECT Pwd FROM COMPMST WHERE CompanyId = ? ORDER BY RowId", {companyId});
    if (!q.next())
        fail("No office with the id " + companyId + " exists.");
    return open(q.value(0).toString().trimmed());
}

} // namespace MailPassword
