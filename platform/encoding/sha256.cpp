// SHA-256 (FIPS 180-4): the buffering and padding, and two ways to compress
// blocks, plain C++ and the x86 SHA instructions, chosen at run time.
//
// [SECTION] Constants
// [SECTION] Portable blocks
// [SECTION] Blocks with the x86 SHA instructions
// [SECTION] The hash
#include "platform/encoding/sha256.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define KZR_SHA256_X86 1
#endif

namespace platform {

namespace {

// [SECTION] Constants

alignas(16) constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// [SECTION] Portable blocks

constexpr std::uint32_t Rotr(std::uint32_t x, int n)
{
    // n must be 1 to 31: a shift by 32 is undefined for a 32-bit value.
    return (x >> n) | (x << (32 - n));
}

std::uint32_t LoadBigEndian(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Same contract as ProcessorBlocks: state is updated in place, blocks must hold 64 * count bytes,
// and a count of 0 changes nothing.
void PortableBlocks(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t count)
{
    for (; count > 0; --count, blocks += 64) {
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = LoadBigEndian(blocks + 4 * i);
        // The 16 message words are stretched to 64, each from the words 16, 15, 7 and 2 places
        // back, so the loop must run upwards.
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] +
                                     w[i];
            const std::uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            // The working variables shift down one place, so the assignments must run from h to a;
            // e takes d before d is overwritten.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

// [SECTION] Blocks with the x86 SHA instructions

#ifdef KZR_SHA256_X86

// The instructions keep the state as two vectors, ABEF and CDGH, and take
// the message four words at a time: the 64 rounds are 16 groups of four,
// each group two `sha256rnds2` of two rounds.
__attribute__((target("sha,sse4.1"))) void ProcessorBlocks(std::uint32_t state[8], const std::uint8_t* blocks,
                                                           std::size_t count)
{
    // Swaps the bytes of each 32-bit word: the message is big-endian.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    // The vector names list the lanes from the highest down, so loading a, b, c, d gives dcba.
    // 0xB1 swaps neighbours (cdab) and 0x1B reverses the order (efgh); alignr then joins ab and ef
    // as abef, and the blend joins cd and gh as cdgh.
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

    for (; count > 0; --count, blocks += 64) {
        const __m128i abefBefore = abef, cdghBefore = cdgh;
        __m128i w[4];
#pragma GCC unroll 16
        for (int group = 0; group < 16; ++group) {
            // w is a ring of the last 16 message words. From group 4 on, words still holds W[t-16]
            // to W[t-13] here, which the recurrence needs before they are overwritten.
            __m128i& words = w[group % 4];
            if (group < 4) {
                words = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * group)),
                                         byteSwap);
            } else {
                // W[t] = W[t-16] + s0(W[t-15]) + W[t-7] + s1(W[t-2]), four at a time.
                const __m128i& w3 = w[(group + 3) % 4]; // words t-4 .. t-1
                const __m128i& w2 = w[(group + 2) % 4]; // words t-8 .. t-5
                const __m128i& w1 = w[(group + 1) % 4]; // words t-12 .. t-9
                // msg1 adds s0 to the four oldest words, alignr picks W[t-7] to W[t-4] out of two
                // vectors, and msg2 adds s1, taking W[t-2] and W[t-1] from w3 and the two words
                // after them from its own result.
                words = _mm_sha256msg1_epu32(words, w1);
                words = _mm_add_epi32(words, _mm_alignr_epi8(w3, w2, 4));
                words = _mm_sha256msg2_epu32(words, w3);
            }
            __m128i message = _mm_add_epi32(words,
                                            _mm_load_si128(reinterpret_cast<const __m128i*>(&kRound[4 * group])));
            // Two rounds use the two low lanes of message and return the new ABEF, while the old
            // ABEF becomes the new CDGH. So the result goes into cdgh, and after the second pair
            // of rounds both names are right again; 0x0E brings the two high lanes down for that
            // pair.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
            message = _mm_shuffle_epi32(message, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, message);
        }
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }

    // The inverse of the shuffles before the loop: abef becomes feba, cdgh becomes dchg, and their
    // halves are joined into dcba and hgfe for the state array.
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    dcba = _mm_blend_epi16(feba, dchg, 0xF0);
    hgfe = _mm_alignr_epi8(dchg, feba, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), dcba);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), hgfe);
}

// Asks the processor itself: clang 14 knows no "sha" feature name for
// __builtin_cpu_supports.
bool DetectSha256Instructions()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    // ProcessorBlocks also uses byte shuffles and alignr, which belong to SSSE3, so that bit is
    // tested together with SSE4.1.
    const bool sse41 = (ecx & bit_SSE4_1) != 0 && (ecx & bit_SSSE3) != 0;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        return false;
    return sse41 && (ebx & bit_SHA) != 0;
}

#endif

} // namespace

bool ProcessorHasSha256()
{
#ifdef KZR_SHA256_X86
    // The processor is asked once, even with several threads calling; later calls reuse the
    // answer.
    static const bool has = DetectSha256Instructions();
    return has;
#else
    return false;
#endif
}

// [SECTION] The hash

Sha256::Sha256(Sha256Engine engine) : m_blocks(PortableBlocks)
{
#ifdef KZR_SHA256_X86
    if (engine != Sha256Engine::kPortable && ProcessorHasSha256())
        m_blocks = ProcessorBlocks;
#else
    (void)engine;
#endif
    Reset();
}

// m_pending keeps its old bytes, as only the first m_pendingSize of them count.
void Sha256::Reset()
{
    std::memcpy(m_state, kInitial, sizeof m_state);
    m_pendingSize = 0;
    m_total = 0;
}

Sha256Engine Sha256::Engine() const
{
    return m_blocks == PortableBlocks ? Sha256Engine::kPortable : Sha256Engine::kProcessor;
}

// Tops up a partly filled block first, then compresses whole blocks straight from the caller's
// memory and keeps the rest, so fewer than 64 bytes are pending between calls. Example: 100 bytes
// compress one block and leave 36; 50 more give 28 to fill the second block and leave 22.
void Sha256::Update(const void* data, std::size_t size)
{
    if (size == 0)
        return;
    const std::uint8_t* bytes = static_cast<const std::uint8_t*>(data);
    m_total += size;
    if (m_pendingSize > 0) {
        const std::size_t take = std::min(size, sizeof m_pending - m_pendingSize);
        std::memcpy(m_pending + m_pendingSize, bytes, take);
        m_pendingSize += take;
        bytes += take;
        size -= take;
        if (m_pendingSize < sizeof m_pending)
            return;
        m_blocks(m_state, m_pending, 1);
        m_pendingSize = 0;
    }
    const std::size_t whole = size / 64;
    if (whole > 0)
        m_blocks(m_state, bytes, whole);
    bytes += whole * 64;
    size -= whole * 64;
    if (size > 0)
        std::memcpy(m_pending, bytes, size);
    m_pendingSize = size;
}

std::string Sha256::HexDigest()
{
    // The padding: a one bit, zeros up to 56 bytes into a block, and the
    // message's length in bits, big-endian.
    const std::uint64_t bits = m_total * 8;
    std::uint8_t tail[128] = {0x80};
    // With fewer than 56 bytes pending, the 0x80 byte and the 8 length bytes fit into the same
    // block; otherwise a second one is needed. 3 pending bytes give a tail of 61, 56 give 72. The
    // bit count was taken before Update, which adds the tail to m_total.
    const std::size_t tailSize = m_pendingSize < 56 ? 64 - m_pendingSize : 128 - m_pendingSize;
    for (int i = 0; i < 8; ++i)
        tail[tailSize - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
    Update(tail, tailSize);

    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex(64, '0');
    for (int i = 0; i < 8; ++i)
        for (int nibble = 0; nibble < 8; ++nibble)
            hex[8 * i + nibble] = kHex[(m_state[i] >> (28 - 4 * nibble)) & 0xF];
    Reset();
    return hex;
}

std::string Sha256Hex(const void* data, std::size_t size)
{
    Sha256 hash;
    hash.Update(data, size);
    return hash.HexDigest();
}

} // namespace platform
