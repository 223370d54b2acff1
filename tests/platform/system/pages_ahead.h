#pragma once
// What the memory tests ask of the system: whether it puts a mapping's
// pages in ahead when asked (older ones fault them in as they are written),
// and how many bytes the process has mapped.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

inline bool SystemPutsPagesInAhead()
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* probe = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe == MAP_FAILED)
        return false;
    const bool done = madvise(probe, page, MADV_POPULATE_WRITE) == 0;
    munmap(probe, page);
    return done;
}

// Bytes the process has mapped.
inline std::size_t MappedBytes()
{
    std::size_t pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%zu", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}
