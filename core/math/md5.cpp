/*
 * Computes an MD5 digest from bytes fed in pieces of any size. update keeps a partial 64-byte
 * block in m_buffer and hands full blocks to transform, which folds them into the four words of
 * m_state. finalize sends the padding and the message length through update as well, then writes
 * the digest out as raw bytes and as narrow and wide hex text. Once m_finalized is set, update
 * ignores its input; only the private init clears the flag, so an object serves one message.
 */
#include "core/math/md5.h"
#include "platform/encoding/byte_order.h"

#include <cstdio>
#include <cstring>

namespace {

// n must be 1 to 31, since shifting a 32-bit value by 32 is undefined; the steps below pass 4 to
// 23.
inline std::uint32_t RotateLeft(std::uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// The round functions are written so that the message word and constant are
// added before the boolean function's result is ready: that keeps them off
// the dependency chain from one step to the next, which bounds MD5's speed.
// G is split into two disjoint terms that can be added separately.
#define KZR_MD5_STEP_F(a, b, c, d, x, s, t) \
    a += (x) + (t);                         \
    a += (((c) ^ (d)) & (b)) ^ (d);         \
    a = RotateLeft(a, s) + (b)
// Takes each bit from b where d is 1 and from c where d is 0. The two terms never share a set bit,
// so adding them in turn carries nothing and equals an OR.
#define KZR_MD5_STEP_G(a, b, c, d, x, s, t) \
    a += (x) + (t);                         \
    a += (~(d) & (c));                      \
    a += ((d) & (b));                       \
    a = RotateLeft(a, s) + (b)
#define KZR_MD5_STEP_H(a, b, c, d, x, s, t) \
    a += (x) + (t);                         \
    a += (b) ^ (c) ^ (d);                   \
    a = RotateLeft(a, s) + (b)
#define KZR_MD5_STEP_I(a, b, c, d, x, s, t) \
    a += (x) + (t);                         \
    a += (c) ^ ((b) | ~(d));                \
    a = RotateLeft(a, s) + (b)

} // namespace

MD5::MD5()
{
    init();
}

// The object comes out finalized: the digest can be read at once and later update calls do
// nothing.
MD5::MD5(const void* data, std::size_t length)
{
    init();
    update(data, length);
    finalize();
}

void MD5::init()
{
    m_state[0] = 0x67452301u;
    m_state[1] = 0xefcdab89u;
    m_state[2] = 0x98badcfeu;
    m_state[3] = 0x10325476u;
    m_bitCount = 0;
    std::memset(m_buffer, 0, sizeof(m_buffer));
    std::memset(m_digest, 0, sizeof(m_digest));
    m_finalized = false;
    m_hex[0] = 0;
    m_hexW[0] = 0;
}

void MD5::update(const void* data, std::size_t length)
{
    // A zero length returns before data is touched.
    if (m_finalized || length == 0)
        return;
    const auto* in = static_cast<const std::uint8_t*>(data);
    // Bytes already waiting in m_buffer, 6 after a 70-byte message. Must be read before m_bitCount
    // takes in the new length.
    std::size_t used = std::size_t((m_bitCount >> 3) & 63);
    m_bitCount += std::uint64_t(length) << 3;

    if (used != 0) {
        std::size_t room = 64 - used;
        // Exactly room bytes complete the block, so only a shorter input waits in the buffer.
        if (length < room) {
            std::memcpy(m_buffer + used, in, length);
            return;
        }
        std::memcpy(m_buffer + used, in, room);
        transform(m_buffer);
        in += room;
        length -= room;
    }
    // Whole blocks straight from the caller's bytes, without copying.
    for (; length >= 64; in += 64, length -= 64)
        transform(in);
    // Fewer than 64 bytes remain and the buffer is empty here, so they go to its start, where the
    // next call's used expects them.
    if (length != 0)
        std::memcpy(m_buffer, in, length);
}

MD5& MD5::finalize()
{
    // Also reached when finalize is called on an object built from a buffer, as that constructor
    // has already finalized.
    if (m_finalized) {
        std::fputs("MD5::finalize:  Already finalized this digest!\n", stderr);
        return *this;
    }
    // Saved before padding, because update adds the padding to m_bitCount and the stored length
    // must be that of the message alone.
    std::uint8_t lengthBytes[8];
    StoreLE64(lengthBytes, m_bitCount);

    static const std::uint8_t kPadding[64] = {0x80};
    std::size_t used = std::size_t((m_bitCount >> 3) & 63);
    // Pads to 56 bytes modulo 64, leaving 8 for the length. With 55 bytes used, 1 byte is added,
    // the mandatory 0x80; with 56 used, 64 are added and run into another block. The result is 1
    // to 64, so kPadding is long enough.
    std::size_t padLength = used < 56 ? 56 - used : 120 - used;
    update(kPadding, padLength);
    // These 8 bytes complete the block, so transform runs on it now and m_state is final for the
    // loop below.
    update(lengthBytes, 8);

    // Low byte first: a state word 0x67452301 would give the bytes 01 23 45 67.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m_digest[4 * i + j] = std::uint8_t(m_state[i] >> (8 * j));

    static const char kHexDigits[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        m_hex[2 * i] = kHexDigits[m_digest[i] >> 4];
        m_hex[2 * i + 1] = kHexDigits[m_digest[i] & 15];
        m_hexW[2 * i] = char16_t(m_hex[2 * i]);
        m_hexW[2 * i + 1] = char16_t(m_hex[2 * i + 1]);
    }
    m_hex[32] = 0;
    m_hexW[32] = 0;

    // The buffered message is no longer needed and may be sensitive.
    std::memset(m_buffer, 0, sizeof(m_buffer));
    // Set only after the two update calls above, which would otherwise return without adding
    // anything.
    m_finalized = true;
    return *this;
}

std::string MD5::raw_digest() const
{
    if (!m_finalized)
        return std::string();
    // The explicit length keeps digest bytes that are zero.
    return std::string(reinterpret_cast<const char*>(m_digest), sizeof(m_digest));
}

void MD5::transform(const std::uint8_t* block)
{
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLE32(block + 4 * i);

    std::uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];

    // Each step rewrites its first argument, and the arguments turn by one place, so the roles
    // come round again after four steps. A step uses the previous result, so the order is fixed.
    // This round takes the words in order.
    KZR_MD5_STEP_F(a, b, c, d, x[0], 7, 0xd76aa478u);
    KZR_MD5_STEP_F(d, a, b, c, x[1], 12, 0xe8c7b756u);
    KZR_MD5_STEP_F(c, d, a, b, x[2], 17, 0x242070dbu);
    KZR_MD5_STEP_F(b, c, d, a, x[3], 22, 0xc1bdceeeu);
    KZR_MD5_STEP_F(a, b, c, d, x[4], 7, 0xf57c0fafu);
    KZR_MD5_STEP_F(d, a, b, c, x[5], 12, 0x4787c62au);
    KZR_MD5_STEP_F(c, d, a, b, x[6], 17, 0xa8304613u);
    KZR_MD5_STEP_F(b, c, d, a, x[7], 22, 0xfd469501u);
    KZR_MD5_STEP_F(a, b, c, d, x[8], 7, 0x698098d8u);
    KZR_MD5_STEP_F(d, a, b, c, x[9], 12, 0x8b44f7afu);
    KZR_MD5_STEP_F(c, d, a, b, x[10], 17, 0xffff5bb1u);
    KZR_MD5_STEP_F(b, c, d, a, x[11], 22, 0x895cd7beu);
    KZR_MD5_STEP_F(a, b, c, d, x[12], 7, 0x6b901122u);
    KZR_MD5_STEP_F(d, a, b, c, x[13], 12, 0xfd987193u);
    KZR_MD5_STEP_F(c, d, a, b, x[14], 17, 0xa679438eu);
    KZR_MD5_STEP_F(b, c, d, a, x[15], 22, 0x49b40821u);

    // Step i of this round, from 0, takes word (1 + 5i) mod 16.
    KZR_MD5_STEP_G(a, b, c, d, x[1], 5, 0xf61e2562u);
    KZR_MD5_STEP_G(d, a, b, c, x[6], 9, 0xc040b340u);
    KZR_MD5_STEP_G(c, d, a, b, x[11], 14, 0x265e5a51u);
    KZR_MD5_STEP_G(b, c, d, a, x[0], 20, 0xe9b6c7aau);
    KZR_MD5_STEP_G(a, b, c, d, x[5], 5, 0xd62f105du);
    KZR_MD5_STEP_G(d, a, b, c, x[10], 9, 0x02441453u);
    KZR_MD5_STEP_G(c, d, a, b, x[15], 14, 0xd8a1e681u);
    KZR_MD5_STEP_G(b, c, d, a, x[4], 20, 0xe7d3fbc8u);
    KZR_MD5_STEP_G(a, b, c, d, x[9], 5, 0x21e1cde6u);
    KZR_MD5_STEP_G(d, a, b, c, x[14], 9, 0xc33707d6u);
    KZR_MD5_STEP_G(c, d, a, b, x[3], 14, 0xf4d50d87u);
    KZR_MD5_STEP_G(b, c, d, a, x[8], 20, 0x455a14edu);
    KZR_MD5_STEP_G(a, b, c, d, x[13], 5, 0xa9e3e905u);
    KZR_MD5_STEP_G(d, a, b, c, x[2], 9, 0xfcefa3f8u);
    KZR_MD5_STEP_G(c, d, a, b, x[7], 14, 0x676f02d9u);
    KZR_MD5_STEP_G(b, c, d, a, x[12], 20, 0x8d2a4c8au);

    // Here the word is (5 + 3i) mod 16.
    KZR_MD5_STEP_H(a, b, c, d, x[5], 4, 0xfffa3942u);
    KZR_MD5_STEP_H(d, a, b, c, x[8], 11, 0x8771f681u);
    KZR_MD5_STEP_H(c, d, a, b, x[11], 16, 0x6d9d6122u);
    KZR_MD5_STEP_H(b, c, d, a, x[14], 23, 0xfde5380cu);
    KZR_MD5_STEP_H(a, b, c, d, x[1], 4, 0xa4beea44u);
    KZR_MD5_STEP_H(d, a, b, c, x[4], 11, 0x4bdecfa9u);
    KZR_MD5_STEP_H(c, d, a, b, x[7], 16, 0xf6bb4b60u);
    KZR_MD5_STEP_H(b, c, d, a, x[10], 23, 0xbebfbc70u);
    KZR_MD5_STEP_H(a, b, c, d, x[13], 4, 0x289b7ec6u);
    KZR_MD5_STEP_H(d, a, b, c, x[0], 11, 0xeaa127fau);
    KZR_MD5_STEP_H(c, d, a, b, x[3], 16, 0xd4ef3085u);
    KZR_MD5_STEP_H(b, c, d, a, x[6], 23, 0x04881d05u);
    KZR_MD5_STEP_H(a, b, c, d, x[9], 4, 0xd9d4d039u);
    KZR_MD5_STEP_H(d, a, b, c, x[12], 11, 0xe6db99e5u);
    KZR_MD5_STEP_H(c, d, a, b, x[15], 16, 0x1fa27cf8u);
    KZR_MD5_STEP_H(b, c, d, a, x[2], 23, 0xc4ac5665u);

    // Here the word is 7i mod 16.
    KZR_MD5_STEP_I(a, b, c, d, x[0], 6, 0xf4292244u);
    KZR_MD5_STEP_I(d, a, b, c, x[7], 10, 0x432aff97u);
    KZR_MD5_STEP_I(c, d, a, b, x[14], 15, 0xab9423a7u);
    KZR_MD5_STEP_I(b, c, d, a, x[5], 21, 0xfc93a039u);
    KZR_MD5_STEP_I(a, b, c, d, x[12], 6, 0x655b59c3u);
    KZR_MD5_STEP_I(d, a, b, c, x[3], 10, 0x8f0ccc92u);
    KZR_MD5_STEP_I(c, d, a, b, x[10], 15, 0xffeff47du);
    KZR_MD5_STEP_I(b, c, d, a, x[1], 21, 0x85845dd1u);
    KZR_MD5_STEP_I(a, b, c, d, x[8], 6, 0x6fa87e4fu);
    KZR_MD5_STEP_I(d, a, b, c, x[15], 10, 0xfe2ce6e0u);
    KZR_MD5_STEP_I(c, d, a, b, x[6], 15, 0xa3014314u);
    KZR_MD5_STEP_I(b, c, d, a, x[13], 21, 0x4e0811a1u);
    KZR_MD5_STEP_I(a, b, c, d, x[4], 6, 0xf7537e82u);
    KZR_MD5_STEP_I(d, a, b, c, x[11], 10, 0xbd3af235u);
    KZR_MD5_STEP_I(c, d, a, b, x[2], 15, 0x2ad7d2bbu);
    KZR_MD5_STEP_I(b, c, d, a, x[9], 21, 0xeb86d391u);

    // Adding to the words from before the block chains the blocks together; the unsigned sums wrap
    // modulo 2^32, as MD5 requires.
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}

#undef KZR_MD5_STEP_F
#undef KZR_MD5_STEP_G
#undef KZR_MD5_STEP_H
#undef KZR_MD5_STEP_I

bool Equal16Bytes(const void* a, const void* b)
{
    return std::memcmp(a, b, 16) == 0;
}
