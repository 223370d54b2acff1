#pragma once
// Whether this system puts a mapping's pages in ahead when asked (older
// ones fault them in as they are written).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>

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
