#include "platform/large_block.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Whether this system puts a mapping's pages in ahead when asked (older
// ones fault them in as they are written).
bool SystemPutsPagesInAhead()
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* probe = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe == MAP_FAILED)
        return false;
    const bool done = madvise(probe, page, MADV_POPULATE_WRITE) == 0;
    munmap(probe, page);
    return done;
}

TEST(LargeBlock, AlignedWritableAndGivenBack)
{
    const bool ahead = SystemPutsPagesInAhead();
    const std::size_t sizes[] = {1, platform::kLargeBlockAlignment, platform::kLargeBlockAlignment + 1,
                                 5 * platform::kLargeBlockAlignment - 3};
    for (std::size_t size : sizes) {
        auto* block = static_cast<std::uint8_t*>(platform::AllocateLargeBlock(size));
        ASSERT_NE(block, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % platform::kLargeBlockAlignment, 0u) << size;
        // Its pages are in memory before anything touched them.
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        std::vector<unsigned char> resident((size + page - 1) / page);
        ASSERT_EQ(mincore(block, size, resident.data()), 0) << size;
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
    EXPECT_EQ(platform::AllocateLargeBlock(SIZE_MAX - 5), nullptr);
    platform::FreeLargeBlock(nullptr, 1);
}

} // namespace
