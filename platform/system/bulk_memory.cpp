#include "platform/system/bulk_memory.h"

#include "platform/system/large_block.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace platform {

namespace {

// Blocks are handed out from runs mapped at once, each run twice as long as
// the one before up to kMaxRunBlocks: a pool that takes block after block
// maps memory a dozen times, not once per block (each mapping waits for the
// paging helper). The next run's pages go in on the helper while the last
// run fills.
constexpr std::size_t kMaxRunBlocks = 16;

struct BulkRuns {
    std::mutex mutex;
    char* next = nullptr;
    char* end = nullptr;
    char* ahead = nullptr;
    std::size_t aheadBlocks = 0;
    // While `limited`, the blocks still expected beyond those mapped: the
    // runs made ahead stop there.
    std::size_t expected = 0;
    bool limited = false;
};

BulkRuns& Runs()
{
    // Never destroyed: blocks are never given back.
    static auto* runs = new BulkRuns;
    return *runs;
}

} // namespace

void* AllocateBulkBlock()
{
    static_assert(kBulkBlockSize == kLargeBlockAlignment, "a bulk block is one aligned large block");
    BulkRuns& r = Runs();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.next == r.end) {
        if (r.ahead) {
            // The helper may not be done with the run yet: each block is taken
            // from it as it is handed out, so it goes on with the later ones.
            r.next = r.ahead;
            r.end = r.ahead + r.aheadBlocks * kBulkBlockSize;
        } else {
            r.next = static_cast<char*>(AllocateLargeBlock(kBulkBlockSize));
            if (!r.next) {
                r.end = nullptr;
                return nullptr;
            }
            r.end = r.next + kBulkBlockSize;
            r.aheadBlocks = 1;
            if (r.limited) {
                if (r.expected > 0)
                    --r.expected;
                else
                    r.limited = false;
            }
        }
        std::size_t blocks = std::min(r.aheadBlocks * 2, kMaxRunBlocks);
        if (r.limited) {
            blocks = std::min(blocks, r.expected);
            r.expected -= blocks;
            r.limited = blocks > 0;
        }
        r.ahead = nullptr;
        if (blocks > 0) {
            r.aheadBlocks = blocks;
            r.ahead = static_cast<char*>(AllocateLargeBlockPagedAhead(blocks * kBulkBlockSize, true));
        }
    }
    void* block = r.next;
    r.next += kBulkBlockSize;
    // A block the helper never had is left as it is.
    TakeOverPagesAhead(block, kBulkBlockSize);
    return block;
}

void ExpectBulkBlocks(std::size_t blocks)
{
    BulkRuns& r = Runs();
    std::lock_guard<std::mutex> lock(r.mutex);
    const std::size_t mapped = static_cast<std::size_t>(r.end - r.next) / kBulkBlockSize +
                               (r.ahead ? r.aheadBlocks : 0);
    r.expected = blocks > mapped ? blocks - mapped : 0;
    r.limited = true;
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
        // The helper reads the pages of the heap's new top while the program
        // uses them, so the top stays mapped for good: freed memory at the
        // top is kept for the next allocations instead of going back (-1
        // turns trimming off altogether).
        mallopt(M_TRIM_THRESHOLD, -1);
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
