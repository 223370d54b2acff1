#include "core/base/slot_pool.h"
#include "core/base/slot_pool_blocks.h"
#include "core/base/slot_pool_expect.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "platform/system/bulk_memory.h"

#if defined(__SANITIZE_ADDRESS__)
#define KZR_POOL_BYPASS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KZR_POOL_BYPASS 1
#endif
#endif

namespace {

constexpr std::size_t kGrain = 64;
constexpr std::size_t kClasses = kMaxPooledSize / kGrain;
// The most objects of one size a hint speaks of: their bytes still fit a
// size_t whatever their size and however many sizes there are.
constexpr std::size_t kMaxExpected = std::size_t{1} << 40;

struct FreeSlot {
    FreeSlot* next;
};

struct Pool {
    std::mutex mutex;
    FreeSlot* freeLists[kClasses] = {};
    // Unused space of the newest block, shared by every size.
    char* next = nullptr;
    char* end = nullptr;
    // The slots carved so far from each bulk block (by the block's start),
    // the newest block's counted apart until the blocks are looked at. A
    // block from the ordinary heap (the system gave no bulk block) has no
    // count: it is never handed back.
    std::unordered_map<std::uintptr_t, std::size_t> carved;
    std::uintptr_t newest = 0;
    std::size_t newestCarved = 0;
};

#ifndef KZR_POOL_BYPASS
Pool& ThePool()
{
    // Never destroyed: objects may be freed during static destruction.
    static Pool* pool = new Pool;
    return *pool;
}

std::size_t ClassIndex(std::size_t size)
{
    return (size + kGrain - 1) / kGrain - 1;
}

std::uintptr_t BlockOf(const void* slot)
{
    return reinterpret_cast<std::uintptr_t>(slot) & ~(std::uintptr_t{platform::kBulkBlockSize} - 1);
}

// The newest block's count joins the others.
void CountNewestBlock(Pool& pool)
{
    if (pool.newest != 0 && pool.newestCarved > 0)
        pool.carved[pool.newest] += pool.newestCarved;
    pool.newestCarved = 0;
}
#endif

} // namespace

void* PoolAllocate(std::size_t size)
{
#ifdef KZR_POOL_BYPASS
    // The address checker watches the ordinary heap only.
    return ::operator new(size);
#else
    if (size == 0 || size > kMaxPooledSize)
        return ::operator new(size);
    const std::size_t index = ClassIndex(size);
    const std::size_t slot = (index + 1) * kGrain;
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    if (FreeSlot* reused = pool.freeLists[index]) {
        pool.freeLists[index] = reused->next;
        return reused;
    }
    if (static_cast<std::size_t>(pool.end - pool.next) < slot) {
        // The rest of the old block (less than one slot of this size) is
        // left unused.
        CountNewestBlock(pool);
        void* block = platform::AllocateBulkBlock();
        pool.newest = block ? reinterpret_cast<std::uintptr_t>(block) : 0;
        if (!block)
            block = ::operator new(platform::kBulkBlockSize);
        // The objects made from the pool fill the ordinary heap alongside.
        platform::AdviseHeapGrowth();
        pool.next = static_cast<char*>(block);
        pool.end = pool.next + platform::kBulkBlockSize;
    }
    void* p = pool.next;
    pool.next += slot;
    ++pool.newestCarved;
    return p;
#endif
}

void PoolFree(void* p, std::size_t size) noexcept
{
    if (!p)
        return;
#ifdef KZR_POOL_BYPASS
    ::operator delete(p);
#else
    if (size == 0 || size > kMaxPooledSize) {
        ::operator delete(p);
        return;
    }
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    FreeSlot*& list = pool.freeLists[ClassIndex(size)];
    auto* slot = static_cast<FreeSlot*>(p);
    slot->next = list;
    list = slot;
#endif
}

void PoolGiveBackFreeBlocks()
{
#ifndef KZR_POOL_BYPASS
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    CountNewestBlock(pool);
    if (pool.carved.empty())
        return;
    // A block all of whose carved slots are on the free lists holds nothing.
    std::unordered_map<std::uintptr_t, std::size_t> freed;
    for (FreeSlot* list : pool.freeLists)
        for (FreeSlot* slot = list; slot; slot = slot->next)
            if (pool.carved.count(BlockOf(slot)))
                ++freed[BlockOf(slot)];
    std::vector<std::uintptr_t> empty;
    for (const auto& [block, count] : freed)
        if (pool.carved.at(block) == count)
            empty.push_back(block);
    if (empty.empty())
        return;
    std::sort(empty.begin(), empty.end());
    const auto isEmpty = [&](const void* slot) {
        return std::binary_search(empty.begin(), empty.end(), BlockOf(slot));
    };
    // Their slots leave the lists, which keep their order otherwise.
    for (FreeSlot*& list : pool.freeLists) {
        FreeSlot** link = &list;
        while (*link) {
            if (isEmpty(*link))
                *link = (*link)->next;
            else
                link = &(*link)->next;
        }
    }
    for (std::uintptr_t block : empty) {
        pool.carved.erase(block);
        if (block == pool.newest) {
            pool.newest = 0;
            pool.next = pool.end = nullptr;
        }
        platform::HandBackBulkBlock(reinterpret_cast<void*>(block));
    }
#endif
}

void PoolExpect(std::size_t size, std::size_t count)
{
    const PoolDemand demand{size, count};
    PoolExpect(&demand, 1);
}

void PoolExpect(const PoolDemand* demands, std::size_t demandCount)
{
#ifdef KZR_POOL_BYPASS
    (void)demands;
    (void)demandCount;
#else
    // Demands of one slot size are counted together.
    std::size_t counts[kClasses] = {};
    for (std::size_t d = 0; d < demandCount; ++d) {
        const std::size_t size = demands[d].size;
        if (size == 0 || size > kMaxPooledSize)
            continue;
        std::size_t& count = counts[ClassIndex(size)];
        // A count read from a file may be anything: past what memory could
        // hold, the hint would limit nothing.
        if (demands[d].count > kMaxExpected - count)
            return;
        count += demands[d].count;
    }
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    // Slots freed earlier come first; then the new slots, of which the rest
    // of the newest block holds the first.
    std::size_t bytes = 0, largestSlot = 0;
    for (std::size_t index = 0; index < kClasses; ++index) {
        std::size_t wanted = counts[index];
        for (FreeSlot* free = pool.freeLists[index]; free && wanted > 0; free = free->next)
            --wanted;
        if (wanted == 0)
            continue;
        const std::size_t slot = (index + 1) * kGrain;
        bytes += wanted * slot;
        largestSlot = std::max(largestSlot, slot);
    }
    bytes -= std::min(bytes, static_cast<std::size_t>(pool.end - pool.next));
    if (bytes == 0)
        return;
    // A block's last bytes, less than the largest slot, may stay unused.
    const std::size_t perBlock = platform::kBulkBlockSize - largestSlot + kGrain;
    platform::ExpectBulkBlocks((bytes + perBlock - 1) / perBlock);
#endif
}
