/*
 * Pins the number sequence of CRandom and its rules for seeds, table refills and value ranges. A
 * generator's state moves on with each draw, whether taken as an integer or as a double, so two
 * generators with one seed stay comparable while they draw in step. RandomUnitFloat takes no
 * generator and is checked for its range alone.
 */
#include "core/math/random.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int kModulus = 1000000000;

// Takes the generator by reference, so a later call goes on where this one stopped.
std::vector<int> Draw(CRandom& random, int count)
{
    std::vector<int> values;
    for (int i = 0; i < count; ++i)
        values.push_back(random.NextInt());
    return values;
}

// The sequence is part of stored data: these values pin it.
TEST(CRandomTest, KnownSequences)
{
    struct Case {
        int seed;
        int first[6];
    };
    const Case cases[] = {
        {0, {692824711, 864580962, 30005235, 582587907, 374502020, 691129358}},
        {1, {89320604, 577544758, 463496939, 673378494, 816809121, 935830624}},
        {12345, {434623796, 402642582, 485091115, 392384422, 655663865, 528258128}},
    };
    for (const Case& c : cases) {
        CRandom random(c.seed);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(random.NextInt(), c.first[i]) << "seed " << c.seed << " draw " << i + 1;
    }
}

TEST(CRandomTest, SeedsOutsideTheRangeAreClamped)
{
    struct Case {
        int seed;
        int sameAs;
    };
    // The lowest int is written as a subtraction because 2147483648 does not fit in an int
    // literal.
    const Case cases[] = {
        {-1, 0},
        {-2147483647 - 1, 0},
        {1000000000, 0}, // the top of the range wraps to the seed-0 sequence
        {1000000001, 1000000000},
        {2147483647, 1000000000},
    };
    for (const Case& c : cases) {
        CRandom a(c.seed);
        CRandom b(c.sameAs);
        EXPECT_EQ(Draw(a, 2000), Draw(b, 2000)) << "seed " << c.seed;
    }
}

TEST(CRandomTest, ReseedingRestartsTheSequence)
{
    CRandom a(777);
    std::vector<int> first = Draw(a, 200);
    a.Seed(5);
    a.Seed(777);
    // 200 draws stop partway through a table (3 * 55 + 35), so seeding must reset the position as
    // well as the entries.
    EXPECT_EQ(Draw(a, 200), first);
    CRandom b(778);
    EXPECT_NE(Draw(b, 200), first);
}

// Draws 1..55 are the table; draw 56 starts the next table, whose entries
// follow X[n] = X[n-55] - X[n-24] (mod 10^9).
TEST(CRandomTest, FiftySixthDrawRefillsTheTable)
{
    for (int seed : {0, 42, 999999999}) {
        CRandom random(seed);
        std::vector<int> d = Draw(random, 3 * 55);
        for (std::size_t n = 55; n < d.size(); ++n) {
            // Adding the modulus keeps the remainder from going negative: 5 - 9 gives 999999996.
            long long expected = (static_cast<long long>(d[n - 55]) - d[n - 24] + kModulus) % kModulus;
            ASSERT_EQ(d[n], expected) << "seed " << seed << " draw " << n + 1;
        }
    }
}

TEST(CRandomTest, ValuesStayInRangeAndDoublesBelowOne)
{
    CRandom random(2024);
    for (int i = 0; i < 100000; ++i) {
        int v = random.NextInt();
        ASSERT_GE(v, 0);
        ASSERT_LT(v, kModulus);
        double d = random.NextDouble();
        ASSERT_GE(d, 0.0);
        ASSERT_LT(d, 1.0);
    }
}

TEST(CRandomTest, NextDoubleSharesTheIntegerSequence)
{
    CRandom a(9);
    CRandom b(9);
    // 120 draws pass two refills, at draws 56 and 111, with both kinds of call mixed.
    for (int i = 0; i < 120; ++i) {
        if (i % 3 == 0)
            EXPECT_DOUBLE_EQ(a.NextDouble(), b.NextInt() * 1e-9);
        else {
            EXPECT_EQ(a.NextInt(), b.NextInt());
        }
    }
}

TEST(RandomUnitFloatTest, StaysInTheUnitInterval)
{
    for (int i = 0; i < 10000; ++i) {
        float f = RandomUnitFloat();
        ASSERT_GE(f, 0.0f);
        ASSERT_LE(f, 1.0f);
    }
}

} // namespace
