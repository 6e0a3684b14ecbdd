/*
 * Derives the 32-byte key with Argon2id. The salt is a generic hash of a fixed label followed by
 * the machine number in four big-endian bytes, so each machine gets its own salt.
 */
#include "KeyDerivation.h"

#include <cstring>
#include <sodium.h>
#include <string>

namespace KeyDerivation {

bool derive(int32_t machine, const char* password, size_t passwordSize, unsigned char (&key)[kKeyBytes]) {
    if (sodium_init() < 0)
        return false;
    // The salt: a hash of a label and the machine number, big-endian.
    static constexpr char kSaltLabel[] = "portavo terminal proof key";
    std::string input(kSaltLabel, sizeof kSaltLabel - 1);
    const uint32_t m = uint32_t(machine);
    // The cast to unsigned gives the same bits for negative numbers: -1 yields four 0xff bytes.
    const char number[4] = {char(m >> 24), char(m >> 16), char(m >> 8), char(m)};
    input.append(number, 4);
    unsigned char salt[crypto_pwhash_SALTBYTES];
    crypto_generichash(salt, sizeof salt, reinterpret_cast<const unsigned char*>(input.data()), input.size(),
                       nullptr, 0);
    return crypto_pwhash(key, kKeyBytes, password ? password : "", passwordSize, salt, kPasses, kMemoryBytes,
                         crypto_pwhash_ALG_ARGON2ID13) == 0;
}

} // namespace KeyDerivation
