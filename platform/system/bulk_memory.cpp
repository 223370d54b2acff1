#include "platform/system/bulk_memory.h"

#include "platform/system/large_block.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace platform {

void* AllocateBulkBlock()
{
    static_assert(kBulkBlockSize == kLargeBlockAlignment, "a bulk block is one aligned large block");
    // Blocks are handed out from runs mapped at once, each run twice as long
    // as the one before up to kMaxRunBlocks: a pool that takes block after
    // block maps memory a dozen times, not once per block (each mapping
    // waits for the paging helper). The next run's pages go in on the helper
    // while the last run fills.
    constexpr std::size_t kMaxRunBlocks = 16;
    static std::mutex mutex;
    static char* next = nullptr;
    static char* end = nullptr;
    static char* ahead = nullptr;
    static std::size_t aheadBlocks = 0;
    std::lock_guard<std::mutex> lock(mutex);
    if (next == end) {
        if (ahead) {
            // The helper may not be done with the run yet.
            TakeOverPagesAhead(ahead, aheadBlocks * kBulkBlockSize);
            next = ahead;
            end = ahead + aheadBlocks * kBulkBlockSize;
        } else {
            next = static_cast<char*>(AllocateLargeBlock(kBulkBlockSize));
            if (!next) {
                end = nullptr;
                return nullptr;
            }
            end = next + kBulkBlockSize;
            aheadBlocks = 1;
        }
        aheadBlocks = std::min(aheadBlocks * 2, kMaxRunBlocks);
        ahead = static_cast<char*>(AllocateLargeBlockPagedAhead(aheadBlocks * kBulkBlockSize, true));
    }
    void* block = next;
    next += kBulkBlockSize;
    return block;
}

void AdviseHeapGrowth()
{
#ifdef MADV_POPULATE_WRITE
    static std::mutex mutex;
    static std::uintptr_t advisedEnd = 0;
    std::lock_guard<std::mutex> lock(mutex);
    const auto top = reinterpret_cast<std::uintptr_t>(sbrk(0));
    if (top == static_cast<std::uintptr_t>(-1))
        return;
    if (advisedEnd == 0) {
        // Growing in large steps leaves the top of the heap unused for a
        // while, so the request below reaches it before it is touched. Setting
        // the step fixes the size above which blocks get mappings of their
        // own: keep it where the heap would let it grow on its own.
        mallopt(M_TOP_PAD, static_cast<int>(kHeapGrowthStep));
        mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHeapGrowthStep));
        advisedEnd = top;
        return;
    }
    // The heap may have shrunk since: what grows again is not asked for yet.
    // Pages already in place stay as they are: the request only adds the
    // missing ones and never changes what the heap holds.
    advisedEnd = std::min(advisedEnd, top);
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t from = (advisedEnd + page - 1) & ~(page - 1);
    if (top > from)
        PutPagesInAhead(reinterpret_cast<void*>(from), top - from);
    advisedEnd = top;
#endif
}

} // namespace platform
