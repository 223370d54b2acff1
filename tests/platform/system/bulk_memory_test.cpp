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

TEST(BulkMemory, HeapKeepsItsTopOnceItsGrowthIsAdvised)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address checker keeps its own heap";
#endif
    platform::AdviseHeapGrowth();
    // The helper reads the pages of the heap's new top while the heap hands
    // them out: a top given back under it would make the read fault.
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int i = 0; i < 96; ++i)
        blocks.push_back(std::make_unique<char[]>(1 << 20));
    const void* top = sbrk(0);
    // Newest first, so that each joins the free top at once.
    while (!blocks.empty())
        blocks.pop_back();
    EXPECT_EQ(sbrk(0), top);
}

} // namespace
