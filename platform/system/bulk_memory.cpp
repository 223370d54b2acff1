#include "platform/system/bulk_memory.h"

#include "platform/system/large_block.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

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
    // Blocks handed back, their pages with the system: handed out first.
    std::vector<char*> handedBack;
};

BulkRuns& Runs()
{
    // Never destroyed: blocks are never unmapped.
    static auto* runs = new BulkRuns;
    return *runs;
}

// The heap's state as the growth requests left it.
struct HeapGrowth {
    std::mutex mutex;
    // The top as far as the helper was asked for its pages.
    std::uintptr_t advisedEnd = 0;
    // The range of the heap handed to the helper since trimming went off.
    std::uintptr_t readFrom = 0, readTo = 0;
    bool trimmingOff = false;
};

HeapGrowth& Heap()
{
    static auto* heap = new HeapGrowth;
    return *heap;
}

// The heap's own threshold for giving back a free top.
constexpr int kDefaultTrimThreshold = 128 * 1024;

} // namespace

void* AllocateBulkBlock()
{
    static_assert(kBulkBlockSize == kLargeBlockAlignment, "a bulk block is one aligned large block");
    BulkRuns& r = Runs();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.handedBack.empty()) {
        char* block = r.handedBack.back();
        r.handedBack.pop_back();
        // Its pages went back to the system: in again with one request. They
        // read as zero.
        PutPagesInNow(block, kBulkBlockSize);
        return block;
    }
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

void HandBackBulkBlock(void* block)
{
    if (!block)
        return;
    madvise(block, kBulkBlockSize, MADV_DONTNEED);
    BulkRuns& r = Runs();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.handedBack.push_back(static_cast<char*>(block));
}

void ExpectBulkBlocks(std::size_t blocks)
{
    BulkRuns& r = Runs();
    std::lock_guard<std::mutex> lock(r.mutex);
    const std::size_t mapped = static_cast<std::size_t>(r.end - r.next) / kBulkBlockSize +
                               (r.ahead ? r.aheadBlocks : 0) + r.handedBack.size();
    r.expected = blocks > mapped ? blocks - mapped : 0;
    r.limited = true;
}

void AdviseHeapGrowth()
{
#ifdef MADV_POPULATE_WRITE
    HeapGrowth& heap = Heap();
    std::lock_guard<std::mutex> lock(heap.mutex);
    if (!heap.trimmingOff) {
        // The helper reads the pages of the heap's new top while the program
        // uses them: a top given back meanwhile would make the read fault.
        // The heap keeps its top until EndHeapGrowth (-1 turns trimming off
        // altogether). Set before the top is read below: a free that trims
        // holds the heap, so none trims after this.
        mallopt(M_TRIM_THRESHOLD, -1);
        heap.trimmingOff = true;
    }
    const auto top = reinterpret_cast<std::uintptr_t>(sbrk(0));
    if (top == static_cast<std::uintptr_t>(-1))
        return;
    if (heap.advisedEnd == 0) {
        // Growing in large steps leaves the top of the heap unused for a
        // while, so the request below reaches it before it is touched. Setting
        // the step fixes the size above which blocks get mappings of their
        // own: keep it where the heap would let it grow on its own.
        mallopt(M_TOP_PAD, static_cast<int>(kHeapGrowthStep));
        mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHeapGrowthStep));
        heap.advisedEnd = top;
        return;
    }
    // The heap may have shrunk since: what grows again is not asked for yet.
    // Pages already in place stay as they are: the request only adds the
    // missing ones and never changes what the heap holds.
    heap.advisedEnd = std::min(heap.advisedEnd, top);
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t from = (heap.advisedEnd + page - 1) & ~(page - 1);
    if (top > from) {
        heap.readFrom = heap.readTo == 0 ? from : std::min(heap.readFrom, from);
        heap.readTo = std::max(heap.readTo, top);
        PutPagesInAhead(reinterpret_cast<void*>(from), top - from);
    }
    heap.advisedEnd = top;
#endif
}

void EndHeapGrowth()
{
#ifdef MADV_POPULATE_WRITE
    HeapGrowth& heap = Heap();
    std::lock_guard<std::mutex> lock(heap.mutex);
    if (!heap.trimmingOff)
        return;
    // Nothing of the heap may be read after it can shrink: the helper lets
    // go of its new top first.
    if (heap.readTo > heap.readFrom)
        LeavePagesAhead(reinterpret_cast<void*>(heap.readFrom), heap.readTo - heap.readFrom);
    heap.readFrom = heap.readTo = 0;
    mallopt(M_TRIM_THRESHOLD, kDefaultTrimThreshold);
    heap.trimmingOff = false;
#endif
}

void GiveBackFreeHeap()
{
    EndHeapGrowth();
    malloc_trim(0);
}

} // namespace platform
