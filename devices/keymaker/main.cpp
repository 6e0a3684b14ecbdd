// portavo-keys: makes one machine's proof key in a process of its own, so that the derivation's memory is
// never mapped in a program whose window must keep painting, and is given back when it exits. Reads the
// machine number (a line of decimal text) and then the password (the rest, as bytes) from stdin, so no
// secret shows on a command line; writes the key as hex and a newline to stdout.
// Exit codes: 0 made, 2 unreadable input, 3 the derivation failed (no memory).

#include "KeyDerivation.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main() {
    std::string input;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return 2;
        if (n == 0)
            break;
        input.append(buffer, size_t(n));
        if (input.size() > 65536)
            return 2;
    }
    const size_t end = input.find('\n');
    if (end == std::string::npos || end == 0 || end > 11)
        return 2;
    char* last = nullptr;
    errno = 0;
    const long long machine = std::strtoll(input.c_str(), &last, 10);
    if (errno != 0 || last != input.c_str() + end || machine < INT32_MIN || machine > INT32_MAX)
        return 2;
    const std::string password = input.substr(end + 1);
    unsigned char key[KeyDerivation::kKeyBytes];
    if (!KeyDerivation::derive(int32_t(machine), password.data(), password.size(), key))
        return 3;
    char hex[2 * KeyDerivation::kKeyBytes + 2];
    for (size_t i = 0; i < KeyDerivation::kKeyBytes; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", key[i]);
    hex[2 * KeyDerivation::kKeyBytes] = '\n';
    return std::fwrite(hex, 1, sizeof hex - 1, stdout) == sizeof hex - 1 && std::fflush(stdout) == 0 ? 0 : 2;
}
