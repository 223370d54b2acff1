// ZeroedArray: zero when made at any size, from the heap or a block of its
// own; copies are whole and independent; a size beyond memory is refused; an
// array knows it is untouched until an access that could write is given; a
// large one holds pages only where it is written or a writer asked for them.
#include "core/base/zeroed_array.h"
#include "core/base/zeroed_pages.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>
#include <vector>

#include "platform/system/large_block.h"
#include "tests/platform/system/pages_ahead.h"

namespace {

TEST(ZeroedArray, ZeroWhenMadeWritableAndCopiedWhole)
{
    const std::size_t large = platform::kLargeBlockAlignment / sizeof(float);
    const std::size_t sizes[] = {0, 1, 1000, large - 1, large, 3 * large + 17};
    for (std::size_t size : sizes) {
        ZeroedArray<float> a(size);
        ASSERT_EQ(a.size(), size);
        EXPECT_EQ(a.empty(), size == 0);
        bool zero = true;
        for (float v : a)
            zero &= v == 0.0f;
        EXPECT_TRUE(zero) << size;
        for (std::size_t i = 0; i < size; ++i)
            a[i] = static_cast<float>(i);

        ZeroedArray<float> copy = a;
        EXPECT_EQ(copy, a) << size;
        if (size > 0) {
            copy[size - 1] = -1.0f;
            EXPECT_EQ(a[size - 1], static_cast<float>(size - 1)) << "a copy shares nothing";
            EXPECT_FALSE(copy == a);
        }
        // Assigning over an array of another size takes the other's size.
        ZeroedArray<float> other(size + 5);
        other = a;
        EXPECT_EQ(other, a) << size;

        ZeroedArray<float> moved = std::move(a);
        EXPECT_TRUE(a.empty());
        EXPECT_EQ(a.data(), nullptr);
        EXPECT_EQ(moved.size(), size);
        moved = {};
        EXPECT_TRUE(moved.empty());
    }
}

// Only an array that holds nothing but zeros may say it is untouched: every
// way to a writable value ends it, reading does not, and copies and moves
// carry it with the values.
TEST(ZeroedArray, UntouchedUntilAWritableAccessAndCarriedByCopiesAndMoves)
{
    const std::size_t large = platform::kLargeBlockAlignment / sizeof(float);
    struct Access {
        const char* name;
        void (*use)(ZeroedArray<float>&);
    };
    const Access writable[] = {
        {"data", [](ZeroedArray<float>& a) { a.data()[0] = 1.0f; }},
        {"index", [](ZeroedArray<float>& a) { a[0] = 1.0f; }},
        {"begin", [](ZeroedArray<float>& a) { *a.begin() = 1.0f; }},
        {"end", [](ZeroedArray<float>& a) { *(a.end() - 1) = 1.0f; }},
    };
    for (std::size_t size : {std::size_t{8}, large + 3}) {
        for (const Access& access : writable) {
            SCOPED_TRACE(testing::Message() << size << " values, " << access.name);
            ZeroedArray<float> a(size);
            EXPECT_TRUE(a.IsUntouched());
            const ZeroedArray<float>& view = a;
            float sum = view[0] + *view.data() + *view.begin() + *(view.end() - 1);
            EXPECT_EQ(sum, 0.0f);
            EXPECT_TRUE(a.IsUntouched()) << "reading leaves it untouched";

            ZeroedArray<float> untouchedCopy = a;
            EXPECT_TRUE(untouchedCopy.IsUntouched());

            access.use(a);
            EXPECT_FALSE(a.IsUntouched());
            ZeroedArray<float> copy = a;
            EXPECT_FALSE(copy.IsUntouched()) << "a copy of written values is not untouched";
            ZeroedArray<float> sameSize(size);
            sameSize = a;
            EXPECT_FALSE(sameSize.IsUntouched());
            sameSize = untouchedCopy;
            EXPECT_TRUE(sameSize.IsUntouched()) << "assigned zeros again";

            ZeroedArray<float> moved = std::move(a);
            EXPECT_FALSE(moved.IsUntouched());
            EXPECT_TRUE(a.IsUntouched()) << "the emptied array holds nothing";
            moved = ZeroedArray<float>(size);
            EXPECT_TRUE(moved.IsUntouched()) << "a fresh array moved in";
        }
    }
}

// A large array costs memory only where it is written: made, it holds no
// page, and a writer's request puts in just the pages of its run (clipped
// to the array) without changing a value or the untouched state.
TEST(ZeroedArray, LargeArrayHoldsPagesOnlyWhereWrittenOrPrepared)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t large = platform::kLargeBlockAlignment / sizeof(float);
    const std::size_t size = 4 * large + 3;
    std::vector<unsigned char> resident((size * sizeof(float) + page - 1) / page);
    auto residentPages = [&](const ZeroedArray<float>& a) {
        EXPECT_EQ(mincore(const_cast<float*>(a.data()), a.size() * sizeof(float), resident.data()), 0);
        std::size_t n = 0;
        for (unsigned char r : resident)
            n += r & 1;
        return n;
    };
    ZeroedArray<float> a(size);
    EXPECT_EQ(residentPages(a), 0u);

    // From a page's start: 64 KiB of values are 16 pages put in; a single
    // page is left to its fault, and a run past the end asks for nothing.
    const std::size_t perPage = page / sizeof(float);
    PrepareForWriting(a, large, 16 * perPage);
    PrepareForWriting(a, 2 * large, perPage);
    PrepareForWriting(a, size + 1, 10);
    EXPECT_TRUE(a.IsUntouched());
    if (SystemPutsPagesInAhead()) {
        EXPECT_EQ(residentPages(a), 16u);
    }
    a[1] = 2.5f;
    PrepareForWriting(a, 0, size + 100);
    if (SystemPutsPagesInAhead()) {
        EXPECT_EQ(residentPages(a), resident.size());
    }
    const ZeroedArray<float>& view = a;
    for (std::size_t i = 0; i < size; i += 997)
        ASSERT_EQ(view[i], i == 1 ? 2.5f : 0.0f) << i;
    EXPECT_EQ(view[1], 2.5f);
    EXPECT_EQ(view[size - 1], 0.0f);
}

TEST(ZeroedArray, ASizeBeyondMemoryIsRefused)
{
    EXPECT_THROW(ZeroedArray<std::uint64_t>(static_cast<std::size_t>(-1) / 4), std::bad_alloc);
    EXPECT_THROW(ZeroedArray<std::uint8_t>(static_cast<std::size_t>(-1) / 2), std::bad_alloc);
}

} // namespace
