/*
 * Hashes and checks passwords with libsodium's crypto_pwhash string format, which keeps the salt
 * and parameters inside the stored text itself.
 */
#include "PasswordHash.h"

#include <sodium.h>
#include <stdexcept>

namespace PasswordHash {

namespace {
void ensureSodium() {
    // sodium_init may be called more than once; a negative result means the library cannot be
    // used, so both hashing and checking throw rather than go on.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not start");
}
} // namespace

QString hash(const QString& password) {
    ensureSodium();
    const QByteArray pw = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    // Interactive limits keep a login check quick, and the call fails only when memory runs out.
    // The resulting string is ASCII, so the Latin-1 conversion keeps it intact.
    if (crypto_pwhash_str(out, pw.constData(), static_cast<unsigned long long>(pw.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return QString::fromLatin1(out);
}

bool isHash(const QString& stored) {
    return stored.startsWith("$argon2");
}

bool matches(const QString& stored, const QString& typed) {
    if (!isHash(stored))
        return stored == typed;
    ensureSodium();
    const QByteArray s = stored.toLatin1();
    const QByteArray pw = typed.toUtf8();
    return crypto_pwhash_str_verify(s.constData(), pw.constData(),
                                    static_cast<unsigned long long>(pw.size())) == 0;
}

} // namespace PasswordHash
