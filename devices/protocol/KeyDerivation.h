#pragma once

#include <cstddef>
#include <cstdint>

// The slow half of a proof key, shared by the programs and the key maker they start: Argon2id over
// kMemoryBytes with a salt of the machine number. Plain C++, so the key maker loads no more than it
// needs.
namespace KeyDerivation {
constexpr unsigned long long kPasses = 3;
constexpr size_t kMemoryBytes = size_t(64) * 1024 * 1024;
constexpr size_t kKeyBytes = 32;
// False when the memory cannot be had (or the library cannot start).
bool derive(int32_t machine, const char* password, size_t passwordSize, unsigned char (&key)[kKeyBytes]);
} // namespace KeyDerivation
