/*
 * Fills and refreshes the generator's 55-entry table, and separately scales the C runtime's
 * rand().
 */
#include "core/math/random.h"

#include <cstdlib>

CRandom::CRandom(int seed)
{
    Seed(seed);
}

void CRandom::Seed(int seed)
{
    std::int32_t s = seed < 0 ? 0 : (seed > kModulus ? kModulus : seed);
    m_table[0] = 0;
    m_table[55] = s;
    std::int32_t j = s;
    std::int32_t k = 1;
    for (int i = 1; i <= 54; ++i) {
        // 21 and 55 share no factor, so this visits entries 1 to 54 once each.
        int ii = (21 * i) % 55;
        m_table[ii] = k;
        k = j - k;
        if (k < 0)
            k += kModulus;
        j = m_table[ii];
    }
    Refill();
    Refill();
    Refill();
    // The first draw refills once more.
    m_index = 55;
}

void CRandom::Refill()
{
    for (int i = 1; i <= 24; ++i) {
        std::int32_t v = m_table[i] - m_table[i + 31];
        m_table[i] = v < 0 ? v + kModulus : v;
    }
    // Reads entries 1 to 31 as already refreshed, so both loops must run upwards in this order.
    for (int i = 25; i <= 55; ++i) {
        std::int32_t v = m_table[i] - m_table[i - 24];
        m_table[i] = v < 0 ? v + kModulus : v;
    }
}

float RandomUnitFloat()
{
    // glibc's rand() spans 31 bits; keep the 15-bit range this scale expects.
    return float(std::rand() & 0x7FFF) / 32767.0f;
}
