// The byte sum against a plain sum of the unsigned bytes, for every size
// around the steps of its short and long paths and for every alignment.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/math/byte_sum.h"

namespace {

std::uint32_t PlainSum(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < size; ++i)
        sum += data[i];
    return sum;
}

TEST(ByteSum, EqualsThePlainSumForEverySizeAndAlignment)
{
    std::mt19937 random(3);
    std::vector<std::uint8_t> bytes(600);
    for (std::uint8_t& b : bytes)
        b = static_cast<std::uint8_t>(random());
    // High bytes catch a sum taken over signed bytes.
    std::fill(bytes.begin() + 100, bytes.begin() + 140, 0xFF);
    for (std::size_t at = 0; at < 16; ++at) {
        for (std::size_t size = 0; size <= 300; ++size) {
            const std::uint8_t* data = bytes.data() + at;
            ASSERT_EQ(ByteSum(data, size), PlainSum(data, size)) << "size " << size << " at " << at;
            std::vector<std::uint8_t> copy(size + 1, 0xAB);
            ASSERT_EQ(CopyAndByteSum(copy.data(), data, size), PlainSum(data, size)) << "size " << size;
            ASSERT_TRUE(std::equal(data, data + size, copy.begin()));
            ASSERT_EQ(copy[size], 0xAB) << "wrote past the copy";
        }
    }
}

} // namespace
