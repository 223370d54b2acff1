#include "platform/large_block.h"

#include <sys/mman.h>

#include <cstdint>

namespace platform {

namespace {

std::size_t Rounded(std::size_t bytes)
{
    return (bytes + kLargeBlockAlignment - 1) & ~(kLargeBlockAlignment - 1);
}

} // namespace

void* AllocateLargeBlock(std::size_t bytes)
{
    const std::size_t size = Rounded(bytes);
    if (size < bytes || size == 0 || size + kLargeBlockAlignment < size)
        return nullptr;
    // Map one alignment more and keep the aligned part: a huge page needs an
    // aligned range.
    const std::size_t mapped = size + kLargeBlockAlignment;
    void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kLargeBlockAlignment - 1) & ~(std::uintptr_t{kLargeBlockAlignment} - 1);
    if (aligned > start)
        munmap(raw, aligned - start);
    const std::uintptr_t end = aligned + size;
    if (start + mapped > end)
        munmap(reinterpret_cast<void*>(end), start + mapped - end);
    void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_POPULATE_WRITE
    // Only a request: a system without it faults the pages in as they are
    // first written.
    madvise(block, size, MADV_POPULATE_WRITE);
#endif
    return block;
}

void FreeLargeBlock(void* block, std::size_t bytes)
{
    if (block)
        munmap(block, Rounded(bytes));
}

} // namespace platform
