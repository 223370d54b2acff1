#include "platform/bulk_memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace platform {

void* AllocateBulkBlock()
{
    // Map twice the size and keep the aligned half: a huge page needs an
    // aligned range.
    const std::size_t mapped = kBulkBlockSize * 2;
    void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kBulkBlockSize - 1) & ~(std::uintptr_t{kBulkBlockSize} - 1);
    if (aligned > start)
        munmap(raw, aligned - start);
    const std::uintptr_t end = aligned + kBulkBlockSize;
    if (start + mapped > end)
        munmap(reinterpret_cast<void*>(end), start + mapped - end);
    void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    // Only advice: without huge pages the block works with small ones.
    madvise(block, kBulkBlockSize, MADV_HUGEPAGE);
#endif
    return block;
}

} // namespace platform
