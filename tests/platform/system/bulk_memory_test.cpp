// Bulk memory: large blocks and the pages of the ordinary heap's growth.
#include "platform/system/bulk_memory.h"
#include "platform/system/large_block.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/platform/system/pages_ahead.h"

namespace {

TEST(BulkMemory, BlocksAreZeroedAlignedAndWritable)
{
    for (int i = 0; i < 3; ++i) {
        auto* block = static_cast<unsigned char*>(platform::AllocateBulkBlock());
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % platform::kBulkBlockSize, 0u);
        EXPECT_EQ(block[0], 0);
        EXPECT_EQ(block[platform::kBulkBlockSize - 1], 0);
        std::memset(block, 0xA5, platform::kBulkBlockSize);
        EXPECT_EQ(block[platform::kBulkBlockSize / 2], 0xA5);
    }
}

TEST(BulkMemory, ExpectedBlocksAreMappedNoFurtherThanTheirNumberAndLaterOnesStillCome)
{
    // The first block starts the runs and the helper thread (with its stack).
    ASSERT_NE(platform::AllocateBulkBlock(), nullptr);
    platform::WaitForPagesAhead();
    const std::size_t before = MappedBytes();
    ASSERT_GT(before, 0u);
    constexpr std::size_t kExpected = 7;
    platform::ExpectBulkBlocks(kExpected);
    std::vector<unsigned char*> blocks;
    const auto take = [&] {
        auto* block = static_cast<unsigned char*>(platform::AllocateBulkBlock());
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % platform::kBulkBlockSize, 0u);
        EXPECT_EQ(block[0], 0);
        EXPECT_EQ(block[platform::kBulkBlockSize - 1], 0);
        std::memset(block, static_cast<int>(blocks.size() + 1), platform::kBulkBlockSize);
        blocks.push_back(block);
    };
    for (std::size_t i = 0; i < kExpected; ++i)
        take();
    platform::WaitForPagesAhead();
    // Doubling runs would have mapped 24 MiB ahead by now.
    EXPECT_LE(MappedBytes() - before, kExpected * platform::kBulkBlockSize);
    for (int i = 0; i < 20; ++i)
        take();
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i][0], i + 1) << "block " << i;
        EXPECT_EQ(blocks[i][platform::kBulkBlockSize - 1], i + 1) << "block " << i;
    }
}

// True when every page of [from, to) is in memory.
bool PagesInPlace(std::uintptr_t from, std::uintptr_t to)
{
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    from &= ~(page - 1);
    std::vector<unsigned char> resident((to - from + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(from), to - from, resident.data()) != 0)
        return false;
    for (unsigned char r : resident)
        if (!(r & 1))
            return false;
    return true;
}

TEST(BulkMemory, HeapThatGrowsAfterTheRequestHasItsPagesInPlaceUntouched)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address checker keeps its own heap";
#endif
    if (!SystemPutsPagesInAhead())
        GTEST_SKIP() << "the system faults pages in only as they are written";
    platform::AdviseHeapGrowth();
    // Small blocks come from the heap's top; 64 MiB of them outgrow any step.
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int i = 0; i < 16 * 1024; ++i) {
        blocks.push_back(std::make_unique<char[]>(4000));
        blocks.back()[0] = 1;
    }
    platform::AdviseHeapGrowth();
    platform::WaitForPagesAhead();
    // Between the last block and the heap's top nothing was written.
    const auto last = reinterpret_cast<std::uintptr_t>(blocks.back().get()) + 4096;
    const auto top = reinterpret_cast<std::uintptr_t>(sbrk(0));
    ASSERT_GT(top, last);
    EXPECT_TRUE(PagesInPlace(last, top));
    // Blocks made after the request stay usable and keep what they hold.
    EXPECT_EQ(blocks.front()[0], 1);
    blocks.push_back(std::make_unique<char[]>(1 << 20));
    std::memset(blocks.back().get(), 7, 1 << 20);
    EXPECT_EQ(blocks.back()[(1 << 20) - 1], 7);
}

// True when no page of [from, to) is in memory.
bool PagesGone(std::uintptr_t from, std::uintptr_t to)
{
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((to - from + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(from), to - from, resident.data()) != 0)
        return false;
    for (unsigned char r : resident)
        if (r & 1)
            return false;
    return true;
}

TEST(BulkMemory, AHandedBackBlockLeavesMemoryAndComesBackZeroedFirst)
{
    auto* block = static_cast<unsigned char*>(platform::AllocateBulkBlock());
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x5A, platform::kBulkBlockSize);
    const auto from = reinterpret_cast<std::uintptr_t>(block);
    ASSERT_TRUE(PagesInPlace(from, from + platform::kBulkBlockSize));
    platform::HandBackBulkBlock(block);
    EXPECT_TRUE(PagesGone(from, from + platform::kBulkBlockSize));
    auto* again = static_cast<unsigned char*>(platform::AllocateBulkBlock());
    ASSERT_EQ(again, block);
    bool zero = true;
    for (std::size_t at = 0; at < platform::kBulkBlockSize; at += 512)
        zero = zero && again[at] == 0;
    EXPECT_TRUE(zero);
    again[platform::kBulkBlockSize - 1] = 1;
}

// Pages of [from, to) in memory; a range no longer mapped has none.
std::size_t ResidentPages(std::uintptr_t from, std::uintptr_t to)
{
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    std::size_t n = 0;
    unsigned char resident = 0;
    for (std::uintptr_t at = from & ~(page - 1); at < to; at += page)
        if (mincore(reinterpret_cast<void*>(at), page, &resident) == 0 && (resident & 1))
            ++n;
    return n;
}

// While the helper may read the heap's new top (a bulk load) the heap keeps
// its top; once the load is over, what was freed goes back to the system.
// Given back while the helper still had the new top to read, nothing
// faults: the helper lets go of it first.
TEST(BulkMemory, HeapKeepsItsTopWhileItsGrowthIsAdvisedAndGivesItBackAfter)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address checker keeps its own heap";
#endif
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::unique_ptr<char[]>> blocks;
        blocks.reserve(96);
        platform::AdviseHeapGrowth();
        for (int i = 0; i < 96; ++i) {
            blocks.push_back(std::make_unique<char[]>(1 << 20));
            std::memset(blocks.back().get(), 1, 1 << 20);
        }
        // The new top goes to the helper, which may still be reading it below.
        platform::AdviseHeapGrowth();
        const auto top = reinterpret_cast<std::uintptr_t>(sbrk(0));
        const auto from = reinterpret_cast<std::uintptr_t>(blocks.front().get());
        const auto to = reinterpret_cast<std::uintptr_t>(blocks.back().get()) + (1 << 20);
        const std::size_t pages = ResidentPages(from, to);
        ASSERT_GT(pages, 0u);
        // Newest first, so that each joins the free top at once.
        while (!blocks.empty())
            blocks.pop_back();
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(sbrk(0)), top);
        EXPECT_GE(ResidentPages(from, to), pages * 9 / 10);
        platform::GiveBackFreeHeap();
        EXPECT_LT(ResidentPages(from, to), pages / 10);
    }
}

} // namespace
