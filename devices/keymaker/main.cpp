// portavo-keys: makes one machine's proof key in a process of its own, so that the derivation's memory is
// never mapped in a program whose window must keep painting, and is given back when it exits. Reads the
// machine number (a line of decimal text) and then the password (the rest, as bytes) from stdin, so no
// secret shows on a command line; writes the key as hex and a newline to stdout.
// Exit codes: 0 made, 2 unreadable input, 3 the derivation failed (no memory).

#include "KeyDerivation.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

// The derivation reads its 64 MiB at random, 1 KiB at a time: on 4 KiB pages nearly every read misses the
// address cache and walks the page tables, which took more than half of each key's time (and grew with every
// maker running beside it). So the library's one large mapping is placed on 2 MiB pages where the system
// allows them: this program's mmap stands in for the C library's (the library calls it by name), asks for
// huge pages on a large anonymous mapping and only then fills it. Where huge pages are refused, the mapping
// is as the library asked for.
extern "C" void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    using Mmap = void* (*)(void*, size_t, int, int, int, off_t);
    static const Mmap system = reinterpret_cast<Mmap>(dlsym(RTLD_NEXT, "mmap"));
    constexpr size_t kHugePage = size_t(2) << 20;
    const bool large = address == nullptr && fd == -1 && (flags & MAP_ANONYMOUS) && length >= 8 * kHugePage;
    if (!large)
        return system(address, length, protection, flags, fd, offset);
    // A 2 MiB aligned range of the length asked for, the slack around it given back.
    const size_t rounded = (length + kHugePage - 1) & ~(kHugePage - 1);
    char* const wide =
        static_cast<char*>(system(nullptr, rounded + kHugePage, protection, flags & ~MAP_POPULATE, -1, 0));
    if (wide == MAP_FAILED)
        return MAP_FAILED;
    char* const start =
        reinterpret_cast<char*>((uintptr_t(wide) + kHugePage - 1) & ~uintptr_t(kHugePage - 1));
    if (start > wide)
        munmap(wide, size_t(start - wide));
    if (wide + rounded + kHugePage > start + rounded)
        munmap(start + rounded, size_t(wide + rounded + kHugePage - (start + rounded)));
    madvise(start, rounded, MADV_HUGEPAGE);
    // Filled now, as the library asked, so a lack of memory shows here and not as a crash mid-derivation.
    if ((flags & MAP_POPULATE) && madvise(start, rounded, MADV_POPULATE_WRITE) != 0 && errno != EINVAL) {
        munmap(start, rounded);
        errno = ENOMEM;
        return MAP_FAILED;
    }
    return start;
}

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
