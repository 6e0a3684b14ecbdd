#pragma once

#include <QString>

// Program users' passwords are kept as salted slow hashes.
namespace PasswordHash {
QString hash(const QString& password);
bool isHash(const QString& stored);
// True when `typed` matches `stored`, which is a hash or (in an old database) the plain password.
bool matches(const QString& stored, const QString& typed);
} // namespace PasswordHash
