#include "platform/large_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(LargeBlock, AlignedWritableAndGivenBack)
{
    const std::size_t sizes[] = {1, platform::kLargeBlockAlignment, platform::kLargeBlockAlignment + 1,
                                 5 * platform::kLargeBlockAlignment - 3};
    for (std::size_t size : sizes) {
        auto* block = static_cast<std::uint8_t*>(platform::AllocateLargeBlock(size));
        ASSERT_NE(block, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % platform::kLargeBlockAlignment, 0u) << size;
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
