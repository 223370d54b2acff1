#include "core/base/slot_pool.h"
#include "core/base/slot_pool_expect.h"

#include <algorithm>
#include <mutex>
#include <new>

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

struct FreeSlot {
    FreeSlot* next;
};

struct Pool {
    std::mutex mutex;
    FreeSlot* freeLists[kClasses] = {};
    // Unused space of the newest block, shared by every size.
    char* next = nullptr;
    char* end = nullptr;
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
        void* block = platform::AllocateBulkBlock();
        if (!block)
            block = ::operator new(platform::kBulkBlockSize);
        // The objects made from the pool fill the ordinary heap alongside.
        platform::AdviseHeapGrowth();
        pool.next = static_cast<char*>(block);
        pool.end = pool.next + platform::kBulkBlockSize;
    }
    void* p = pool.next;
    pool.next += slot;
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

void PoolExpect(std::size_t size, std::size_t count)
{
#ifdef KZR_POOL_BYPASS
    (void)size;
    (void)count;
#else
    if (size == 0 || size > kMaxPooledSize || count == 0)
        return;
    const std::size_t index = ClassIndex(size);
    const std::size_t slot = (index + 1) * kGrain;
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    // Slots freed earlier and the rest of the newest block come first.
    std::size_t wanted = count;
    for (FreeSlot* free = pool.freeLists[index]; free && wanted > 0; free = free->next)
        --wanted;
    wanted -= std::min(wanted, static_cast<std::size_t>(pool.end - pool.next) / slot);
    if (wanted == 0)
        return;
    // A block's last bytes, less than a slot, stay unused.
    const std::size_t perBlock = platform::kBulkBlockSize / slot;
    platform::ExpectBulkBlocks((wanted + perBlock - 1) / perBlock);
#endif
}
