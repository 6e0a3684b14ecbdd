// The derivation reads its 64 MiB at random, 1 KiB at a time: on 4 KiB pages nearly every read misses the
// address cache and walks the page tables, which took more than half of each key's time (and grew with every
// derivation running beside it). So the library's one large mapping is placed on 2 MiB pages where the
// system allows them: a program linked with this file has its mmap stand in for the C library's (the library
// calls it by name), asking for huge pages on a large anonymous mapping and only then filling it. Where huge
// pages are refused, the mapping is as the library asked for. Linked into the key maker, and into the
// guessing benchmark, since a guesser would do the same.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <dlfcn.h>
#include <sys/mman.h>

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
