#pragma once
// Seedable pseudo-random numbers whose sequence depends only on the seed.
// The sequence is stored and uploaded with the data it drives (emitters,
// brush walks), so it must never change.
#include <cstdint>

// Subtractive generator (lagged Fibonacci, X[n] = X[n-55] - X[n-24] mod 10^9),
// producing 55 values per refill.
class CRandom {
public:
    explicit CRandom(int seed);

    // Restarts the sequence; the seed is clamped to 0 .. 1,000,000,000.
    void Seed(int seed);
    // Next value, 0 .. 999,999,999.
    int NextInt()
    {
        if (++m_index > 55) {
            Refill();
            m_index = 1;
        }
        return m_table[m_index];
    }
    // Next value times 1e-9, 0 .. 0.999999999; shares the sequence with NextInt.
    double NextDouble() { return NextInt() * 1e-9; }
    // Produces the next 55 values of the table.
    void Refill();

private:
    static constexpr std::int32_t kModulus = 1000000000;

    std::int32_t m_index;
    std::int32_t m_table[56]; // entries 1..55; entry 0 unused
};

// The C runtime's rand() scaled to [0, 1], for effects whose sequence does not matter.
float RandomUnitFloat();
