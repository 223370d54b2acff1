// The slot pool: objects of many sizes live side by side without overlap,
// keep the heap's alignment, and freed slots are used again.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "core/base/slot_pool.h"
#include "core/base/slot_pool_blocks.h"
#include "core/base/slot_pool_expect.h"
#include "platform/system/bulk_memory.h"
#include "platform/system/large_block.h"
#include "tests/platform/system/pages_ahead.h"

namespace {

TEST(SlotPool, ObjectsOfEverySizeKeepTheirBytesAndAlignment)
{
    struct Block {
        unsigned char* p;
        std::size_t size;
    };
    std::vector<Block> blocks;
    // Sizes across the pooled range, its edge and beyond it, many times over
    // so that several large blocks are used.
    const std::size_t sizes[] = {1, 63, 64, 65, 200, 1000, 3352, 8191, kMaxPooledSize, kMaxPooledSize + 1, 40000};
    for (int round = 0; round < 400; ++round)
        for (std::size_t size : sizes) {
            auto* p = static_cast<unsigned char*>(PoolAllocate(size));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), 0u);
            std::memset(p, static_cast<int>(blocks.size() & 0xFF), size);
            blocks.push_back(Block{p, size});
        }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const unsigned char expected = static_cast<unsigned char>(i & 0xFF);
        const Block& b = blocks[i];
        bool intact = true;
        for (std::size_t k = 0; k < b.size; ++k)
            intact = intact && b.p[k] == expected;
        ASSERT_TRUE(intact) << "block " << i << " of " << b.size << " bytes was overwritten";
    }
    for (const Block& b : blocks)
        PoolFree(b.p, b.size);
    PoolFree(nullptr, 64);
}

// A class that takes its memory from the pool, as part templates do.
struct Pooled {
    static void* operator new(std::size_t size) { return PoolAllocate(size); }
    static void operator delete(void* p, std::size_t size) noexcept { PoolFree(p, size); }
    virtual ~Pooled() = default;
    char bytes[500] = {};
};
struct PooledLarger : Pooled {
    char more[3000] = {};
};

TEST(SlotPool, DerivedObjectsDeletedThroughTheBaseReturnTheirOwnSize)
{
    std::vector<Pooled*> objects;
    for (int i = 0; i < 1000; ++i)
        objects.push_back(i % 2 ? new PooledLarger : new Pooled);
    for (Pooled* o : objects)
        delete o;
    // Made again after the frees: the pool hands out working memory.
    std::vector<Pooled*> again;
    for (int i = 0; i < 1000; ++i) {
        again.push_back(i % 2 ? new Pooled : new PooledLarger);
        std::memset(again.back()->bytes, 7, sizeof again.back()->bytes);
    }
    for (Pooled* o : again) {
        EXPECT_EQ(o->bytes[499], 7);
        delete o;
    }
}

// A load that says how many objects it makes: those within the number, the
// ones beyond it and ones made in slots freed before all keep their bytes.
TEST(SlotPool, ObjectsMadeAfterAnExpectationKeepTheirBytes)
{
    constexpr std::size_t kSize = 752;
    std::vector<unsigned char*> objects;
    for (int i = 0; i < 500; ++i)
        objects.push_back(static_cast<unsigned char*>(PoolAllocate(kSize)));
    for (unsigned char* p : objects)
        PoolFree(p, kSize);
    objects.clear();
    const struct {
        std::size_t expected, made;
    } loads[] = {{500, 500}, {8000, 8000}, {3000, 9000}, {9000, 100}};
    for (const auto& load : loads) {
        PoolExpect(kSize, load.expected);
        for (std::size_t i = 0; i < load.made; ++i) {
            auto* p = static_cast<unsigned char*>(PoolAllocate(kSize));
            ASSERT_NE(p, nullptr);
            std::memset(p, static_cast<int>(objects.size() & 0xFF), kSize);
            objects.push_back(p);
        }
    }
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const unsigned char expected = static_cast<unsigned char>(i & 0xFF);
        ASSERT_EQ(objects[i][0], expected) << "object " << i;
        ASSERT_EQ(objects[i][kSize - 1], expected) << "object " << i;
    }
    for (unsigned char* p : objects)
        PoolFree(p, kSize);
}

// A layout names how many objects of each part it holds, and each has its
// tree node: one hint for all their sizes (one of them named twice) maps
// the blocks they fill and no run of blocks beyond them.
TEST(SlotPool, ExpectationOfSeveralSizesMapsTheirBlocksAndNoFurther)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address checker keeps its own heap";
#endif
    const PoolDemand demands[] = {{568, 9000}, {300, 12000}, {560, 4000}, {40, 20000}};
    std::size_t bytes = 0, count = 0;
    for (const PoolDemand& demand : demands) {
        bytes += (demand.size + 63) / 64 * 64 * demand.count;
        count += demand.count;
    }
    const std::size_t blocks = (bytes + platform::kBulkBlockSize - 577) / (platform::kBulkBlockSize - 576);
    ASSERT_GE(blocks, 6u);
    std::vector<std::pair<unsigned char*, std::size_t>> objects;
    objects.reserve(count);
    // The first object starts the runs and the helper thread.
    PoolFree(PoolAllocate(100), 100);
    platform::WaitForPagesAhead();
    const std::size_t before = MappedBytes();
    PoolExpect(demands, std::size(demands));
    for (std::size_t made = 0; objects.size() < count; ++made) {
        for (const PoolDemand& demand : demands) {
            if (made >= demand.count)
                continue;
            auto* p = static_cast<unsigned char*>(PoolAllocate(demand.size));
            ASSERT_NE(p, nullptr);
            std::memset(p, static_cast<int>(objects.size() & 0xFF), demand.size);
            objects.emplace_back(p, demand.size);
        }
    }
    platform::WaitForPagesAhead();
    // Runs doubling on their own would have mapped twice as many by now.
    EXPECT_LE(MappedBytes() - before, blocks * platform::kBulkBlockSize);
    for (std::size_t i = 0; i < objects.size(); ++i) {
        ASSERT_EQ(objects[i].first[0], static_cast<unsigned char>(i & 0xFF)) << "object " << i;
        ASSERT_EQ(objects[i].first[objects[i].second - 1], static_cast<unsigned char>(i & 0xFF)) << "object " << i;
    }
    for (const auto& [p, size] : objects)
        PoolFree(p, size);
}

// Pages of [from, from + size) in memory.
std::size_t ResidentPages(std::uintptr_t from, std::size_t size)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident(size / page);
    if (mincore(reinterpret_cast<void*>(from), size, resident.data()) != 0)
        return resident.size();
    std::size_t n = 0;
    for (unsigned char r : resident)
        n += r & 1;
    return n;
}

// A large layout closed: the blocks all of whose objects were freed go back
// to the system, the block that still holds one keeps it whole, and objects
// made afterwards work in the blocks handed back.
TEST(SlotPool, BlocksWhoseObjectsWereAllFreedGoBackToTheSystem)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address checker keeps its own heap";
#endif
    constexpr std::size_t kSize = 4000; // 520 to a block
    const auto blockOf = [](const void* p) {
        return reinterpret_cast<std::uintptr_t>(p) & ~(std::uintptr_t{platform::kBulkBlockSize} - 1);
    };
    std::vector<unsigned char*> objects;
    std::set<std::uintptr_t> blocks;
    for (int i = 0; i < 6000; ++i) {
        auto* p = static_cast<unsigned char*>(PoolAllocate(kSize));
        ASSERT_NE(p, nullptr);
        std::memset(p, 0x33, kSize);
        objects.push_back(p);
        blocks.insert(blockOf(p));
    }
    ASSERT_GE(blocks.size(), 10u);
    unsigned char* kept = objects[3000];
    for (unsigned char* p : objects)
        if (p != kept)
            PoolFree(p, kSize);
    PoolGiveBackFreeBlocks();
    std::size_t gone = 0;
    for (std::uintptr_t block : blocks)
        if (block != blockOf(kept) && ResidentPages(block, platform::kBulkBlockSize) == 0)
            ++gone;
    // The first and the last block may hold objects of earlier tests too.
    EXPECT_GE(gone, blocks.size() - 3);
    EXPECT_GT(ResidentPages(blockOf(kept), platform::kBulkBlockSize), 0u);
    bool whole = true;
    for (std::size_t k = 0; k < kSize; ++k)
        whole = whole && kept[k] == 0x33;
    EXPECT_TRUE(whole);
    std::vector<unsigned char*> again;
    for (int i = 0; i < 3000; ++i) {
        auto* p = static_cast<unsigned char*>(PoolAllocate(kSize));
        ASSERT_NE(p, nullptr);
        std::memset(p, i & 0xFF, kSize);
        again.push_back(p);
    }
    for (std::size_t i = 0; i < again.size(); ++i) {
        ASSERT_EQ(again[i][0], static_cast<unsigned char>(i & 0xFF));
        ASSERT_EQ(again[i][kSize - 1], static_cast<unsigned char>(i & 0xFF));
    }
    for (unsigned char* p : again)
        PoolFree(p, kSize);
    PoolFree(kept, kSize);
}

} // namespace
