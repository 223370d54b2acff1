/*
 * Checks large aligned memory blocks: what they contain, when their pages come into memory, and
 * that they can be given back at any point. Pages come in three ways: at once on allocation, on
 * request for a mapped block, or through a helper that works behind the caller. The tests see this
 * through mincore, which reports resident pages without touching them, and first probe whether the
 * system can put pages in ahead at all. The helper's work is shared by the whole process, so tests
 * that count pages wait for it to finish before they begin.
 */
#include "platform/system/large_block.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "tests/platform/system/pages_ahead.h"

namespace {

TEST(LargeBlock, AlignedWritableAndGivenBack)
{
    const bool ahead = SystemPutsPagesInAhead();
    // One byte, exactly one alignment unit, one byte over, and a size just short of five units:
    // both sides of the rounding.
    const std::size_t sizes[] = {1, platform::kLargeBlockAlignment, platform::kLargeBlockAlignment + 1,
                                 5 * platform::kLargeBlockAlignment - 3};
    for (std::size_t size : sizes) {
        auto* block = static_cast<std::uint8_t*>(platform::AllocateLargeBlock(size));
        ASSERT_NE(block, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % platform::kLargeBlockAlignment, 0u) << size;
        // Its pages are in memory before anything touched them.
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        // mincore fills one byte for each page, with a partial last page counted whole: a size of
        // 1 still needs one entry. It has to run before the reads below, which would bring pages
        // in themselves.
        std::vector<unsigned char> resident((size + page - 1) / page);
        ASSERT_EQ(mincore(block, size, resident.data()), 0) << size;
        // Only the lowest bit of each entry says whether the page is resident; the others have no
        // defined meaning.
        for (unsigned char r : resident)
            ASSERT_TRUE(!ahead || (r & 1)) << size;
        // New blocks read as zeros and every byte asked for can be written.
        EXPECT_EQ(block[0], 0);
        EXPECT_EQ(block[size - 1], 0);
        std::memset(block, 0xA5, size);
        EXPECT_EQ(block[size - 1], 0xA5);
        platform::FreeLargeBlock(block, size);
    }
    EXPECT_EQ(platform::AllocateLargeBlock(0), nullptr);
    // Rounding a size this close to the limit up to the alignment would wrap to a small number, so
    // the call has to return null and not a short block.
    EXPECT_EQ(platform::AllocateLargeBlock(SIZE_MAX - 5), nullptr);
    platform::FreeLargeBlock(nullptr, 1);
}

// A mapped block holds no page until one is written or asked for; a request
// puts in the pages it touches, rounded out to whole pages, and changes no
// value.
TEST(LargeBlock, MappedBlockHasOnlyThePagesWrittenOrAskedFor)
{
    const std::size_t size = 3 * platform::kLargeBlockAlignment + 5;
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    auto* block = static_cast<std::uint8_t*>(platform::MapLargeBlock(size));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % platform::kLargeBlockAlignment, 0u);
    std::vector<unsigned char> resident((size + page - 1) / page);
    // Lists the indexes of the resident pages. Each call overwrites the same vector, so a result
    // describes the block at that moment.
    auto residentPages = [&] {
        EXPECT_EQ(mincore(block, size, resident.data()), 0);
        std::vector<std::size_t> pages;
        for (std::size_t i = 0; i < resident.size(); ++i)
            if (resident[i] & 1)
                pages.push_back(i);
        return pages;
    };
    EXPECT_TRUE(residentPages().empty());
    block[5 * page + 7] = 0x42;
    EXPECT_EQ(residentPages(), std::vector<std::size_t>({5}));
    // From inside page 4 to inside page 6, and one byte of page 10.
    platform::PutPagesInNow(block + 4 * page + 100, 2 * page);
    // The last byte of page 10 brings in the whole of that page and nothing of page 11. The null
    // and zero-length requests after it must add no page.
    platform::PutPagesInNow(block + 10 * page + page - 1, 1);
    platform::PutPagesInNow(nullptr, page);
    platform::PutPagesInNow(block + 20 * page, 0);
    if (SystemPutsPagesInAhead()) {
        EXPECT_EQ(residentPages(), std::vector<std::size_t>({4, 5, 6, 10}));
    }
    // With pages of 4096 bytes the step is 2049. It reaches every full page but goes from 18441 to
    // 20490, past the written byte at 20487, so that byte and the last one are checked separately
    // below.
    for (std::size_t at = 0; at < size; at += page / 2 + 1)
        ASSERT_EQ(block[at], at == 5 * page + 7 ? 0x42 : 0) << at;
    EXPECT_EQ(block[5 * page + 7], 0x42);
    EXPECT_EQ(block[size - 1], 0);
    block[size - 1] = 1;
    platform::FreeLargeBlock(block, size);
    EXPECT_EQ(platform::MapLargeBlock(0), nullptr);
    EXPECT_EQ(platform::MapLargeBlock(SIZE_MAX - 5), nullptr);
}

TEST(LargeBlock, PagedAheadBlockReadsZeroKeepsEarlyWritesAndEndsInPlace)
{
    const bool ahead = SystemPutsPagesInAhead();
    const std::size_t size = 48 * platform::kLargeBlockAlignment + 100;
    auto* block = static_cast<std::uint8_t*>(platform::AllocateLargeBlockPagedAhead(size));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % platform::kLargeBlockAlignment, 0u);
    // The owner writes at both ends before the helper can have reached them
    // all; what it wrote stays.
    std::memset(block, 0x5A, 4096);
    // The size is 100 bytes past a whole unit, so this write covers the short last page and most
    // of the one before it.
    std::memset(block + size - 4096, 0xC3, 4096);
    platform::WaitForPagesAhead();
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((size + page - 1) / page);
    ASSERT_EQ(mincore(block, size, resident.data()), 0);
    for (unsigned char r : resident)
        ASSERT_TRUE(!ahead || (r & 1));
    EXPECT_EQ(block[0], 0x5A);
    EXPECT_EQ(block[4095], 0x5A);
    EXPECT_EQ(block[size - 1], 0xC3);
    // Reads the middle that nobody wrote. The step of 4103 shifts the place within a 4096-byte
    // page by 7 each time.
    for (std::size_t at = 4096; at < size - 4096; at += 4096 + 7)
        ASSERT_EQ(block[at], 0) << at;
    platform::FreeLargeBlock(block, size);
}

TEST(LargeBlock, HeldHelperStartsOnNothingUntilReleased)
{
    if (!SystemPutsPagesInAhead())
        GTEST_SKIP() << "the system faults pages in only as they are written";
    const std::size_t size = 4 * platform::kLargeBlockAlignment;
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident(size / page);
    auto residentPages = [&](void* block) {
        EXPECT_EQ(mincore(block, size, resident.data()), 0);
        std::size_t n = 0;
        for (unsigned char r : resident)
            n += r & 1;
        return n;
    };
    // Lets the helper finish whatever earlier tests left, so that only the block made below is in
    // question.
    platform::WaitForPagesAhead();
    void* block = nullptr;
    {
        platform::HoldPagesAhead hold;
        block = platform::AllocateLargeBlockPagedAhead(size, true);
        ASSERT_NE(block, nullptr);
        // Gives a helper that ignored the hold time to show itself. A slow machine cannot make the
        // check below fail, since a held helper puts in nothing however long this takes.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(residentPages(block), 0u);
    }
    // The hold ended with the scope above; only from then on can the helper put the pages in.
    platform::WaitForPagesAhead();
    EXPECT_EQ(residentPages(block), size / page);
    platform::FreeLargeBlock(block, size);
}

TEST(LargeBlock, TakenOverBlockHasItsPagesInPlaceAndTheRestStaysWithTheHelper)
{
    if (!SystemPutsPagesInAhead())
        GTEST_SKIP() << "the system faults pages in only as they are written";
    const std::size_t size = 4 * platform::kLargeBlockAlignment;
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident(size / page);
    // Counts resident pages in part of a block. The vector is sized for a whole block, so only the
    // first bytes / page entries belong to this call; later ones may be left from an earlier one.
    // The start must lie on a page boundary, as mincore demands.
    auto residentPages = [&](void* from, std::size_t bytes) {
        EXPECT_EQ(mincore(from, bytes, resident.data()), 0);
        std::size_t n = 0;
        for (std::size_t i = 0; i < bytes / page; ++i)
            n += resident[i] & 1;
        return n;
    };
    platform::WaitForPagesAhead();
    std::uint8_t* whole = nullptr;
    std::uint8_t* half = nullptr;
    {
        // The helper starts on nothing: what is taken over is put in on
        // this thread, the rest waits for the helper.
        platform::HoldPagesAhead hold;
        whole = static_cast<std::uint8_t*>(platform::AllocateLargeBlockPagedAhead(size, true));
        half = static_cast<std::uint8_t*>(platform::AllocateLargeBlockPagedAhead(size, true));
        ASSERT_NE(whole, nullptr);
        ASSERT_NE(half, nullptr);
        platform::TakeOverPagesAhead(whole, size);
        platform::TakeOverPagesAhead(half, size / 2);
        // The helper is still held here, so these pages can only have come from the calls just
        // above. The second half of the other block stays empty until the hold ends.
        EXPECT_EQ(residentPages(whole, size), size / page);
        EXPECT_EQ(residentPages(half, size / 2), size / 2 / page);
        EXPECT_EQ(residentPages(half + size / 2, size / 2), 0u);
    }
    platform::WaitForPagesAhead();
    EXPECT_EQ(residentPages(half + size / 2, size / 2), size / 2 / page);
    // The pages read as zero and keep what the owner writes.
    for (std::size_t at = 0; at < size; at += page + 3)
        ASSERT_EQ(whole[at], 0) << at;
    std::memset(whole, 0x3C, size);
    // Taking over a block whose pages are already in and written must leave its contents alone.
    platform::TakeOverPagesAhead(whole, size);
    EXPECT_EQ(whole[size - 1], 0x3C);
    platform::FreeLargeBlock(whole, size);
    platform::FreeLargeBlock(half, size);
    platform::TakeOverPagesAhead(nullptr, size);
}

TEST(LargeBlock, PagedAheadBlocksGivenBackWhileTheHelperWorks)
{
    // Blocks given back at once, most of them not yet reached: the helper
    // leaves them and goes on with the rest.
    std::vector<std::pair<std::uint8_t*, std::size_t>> blocks;
    for (int i = 1; i <= 6; ++i) {
        // Sizes grow from 8 to 48 alignment units, enough work that the helper is likely still
        // busy when the freeing starts.
        const std::size_t size = static_cast<std::size_t>(i) * 8 * platform::kLargeBlockAlignment;
        auto* block = static_cast<std::uint8_t*>(platform::AllocateLargeBlockPagedAhead(size));
        ASSERT_NE(block, nullptr);
        blocks.emplace_back(block, size);
    }
    for (std::size_t i = 0; i < blocks.size(); i += 2)
        platform::FreeLargeBlock(blocks[i].first, blocks[i].second);
    // A block mapped now may take the place of one given back: the helper
    // must not have anything of it left to do.
    auto* fresh = static_cast<std::uint8_t*>(platform::AllocateLargeBlock(8 * platform::kLargeBlockAlignment));
    ASSERT_NE(fresh, nullptr);
    std::memset(fresh, 0x77, 8 * platform::kLargeBlockAlignment);
    platform::WaitForPagesAhead();
    EXPECT_EQ(fresh[8 * platform::kLargeBlockAlignment - 1], 0x77);
    // The blocks that were kept, of 16, 32 and 48 units, must still read as zero up to their last
    // byte.
    for (std::size_t i = 1; i < blocks.size(); i += 2) {
        EXPECT_EQ(blocks[i].first[blocks[i].second - 1], 0);
        platform::FreeLargeBlock(blocks[i].first, blocks[i].second);
    }
    platform::FreeLargeBlock(fresh, 8 * platform::kLargeBlockAlignment);
    EXPECT_EQ(platform::AllocateLargeBlockPagedAhead(0), nullptr);
}

} // namespace
