#include "core/math/byte_sum.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KZR_BYTE_SUM_AVX2 1
#endif

namespace {

std::uint32_t CopyAndSumPortable(std::uint8_t* dst, const std::uint8_t* src, std::size_t n)
{
    std::uint64_t sum = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    if (n >= 64) {
        // Four independent sums keep the adds from waiting on each other.
        const __m128i zero = _mm_setzero_si128();
        __m128i acc[4] = {zero, zero, zero, zero};
        for (; i + 64 <= n; i += 64) {
            for (int k = 0; k < 4; ++k) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16 * k));
                if (dst)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 16 * k), v);
                acc[k] = _mm_add_epi64(acc[k], _mm_sad_epu8(v, zero));
            }
        }
        const __m128i total = _mm_add_epi64(_mm_add_epi64(acc[0], acc[1]), _mm_add_epi64(acc[2], acc[3]));
        sum = std::uint64_t(_mm_cvtsi128_si64(total)) +
              std::uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total)));
    }
#endif
    // Most records are short: eight bytes at a time, their byte pairs added
    // in 16-bit lanes and the lanes gathered by one multiplication.
    for (; i + 8 <= n; i += 8) {
        std::uint64_t v;
        std::memcpy(&v, src + i, 8);
        if (dst)
            std::memcpy(dst + i, &v, 8);
        const std::uint64_t pairs = (v & 0x00FF00FF00FF00FFull) + ((v >> 8) & 0x00FF00FF00FF00FFull);
        sum += (pairs * 0x0001000100010001ull) >> 48;
    }
    // Many records hold one int32: its four bytes in one step.
    if (i + 4 <= n) {
        std::uint32_t v;
        std::memcpy(&v, src + i, 4);
        if (dst)
            std::memcpy(dst + i, &v, 4);
        sum += (v & 0xFF) + ((v >> 8) & 0xFF) + ((v >> 16) & 0xFF) + (v >> 24);
        i += 4;
    }
    for (; i < n; ++i) {
        if (dst)
            dst[i] = src[i];
        sum += src[i];
    }
    return std::uint32_t(sum);
}

#if defined(KZR_BYTE_SUM_AVX2)
__attribute__((target("avx2"))) std::uint32_t CopyAndSumAvx2(std::uint8_t* dst, const std::uint8_t* src, std::size_t n)
{
    const __m256i zero = _mm256_setzero_si256();
    __m256i acc[4] = {zero, zero, zero, zero};
    std::size_t i = 0;
    for (; i + 128 <= n; i += 128) {
        for (int k = 0; k < 4; ++k) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 32 * k));
            if (dst)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 32 * k), v);
            acc[k] = _mm256_add_epi64(acc[k], _mm256_sad_epu8(v, zero));
        }
    }
    const __m256i t = _mm256_add_epi64(_mm256_add_epi64(acc[0], acc[1]), _mm256_add_epi64(acc[2], acc[3]));
    alignas(32) std::uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), t);
    const std::uint64_t head = lanes[0] + lanes[1] + lanes[2] + lanes[3];
    // The tail runs in the SSE code: with the wide registers' upper halves
    // still in use, every SSE instruction there would pay for a transition.
    _mm256_zeroupper();
    return std::uint32_t(head + CopyAndSumPortable(dst ? dst + i : nullptr, src + i, n - i));
}
#endif

} // namespace

std::uint32_t CopyAndByteSum(std::uint8_t* dst, const std::uint8_t* src, std::size_t n)
{
#if defined(KZR_BYTE_SUM_AVX2)
    // Small payloads (most records) are summed before the wide code pays off.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && n >= 256)
        return CopyAndSumAvx2(dst, src, n);
#endif
    return CopyAndSumPortable(dst, src, n);
}

std::uint32_t ByteSum(const std::uint8_t* data, std::size_t size)
{
#if defined(__SSE2__)
    // Most records hold a few values: sixteen bytes a step, with no copy to
    // test for and no wide code to choose.
    if (size < 256) {
        const __m128i zero = _mm_setzero_si128();
        __m128i acc = zero;
        std::size_t i = 0;
        for (; i + 16 <= size; i += 16)
            acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)), zero));
        if (i + 8 <= size) {
            acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(data + i)), zero));
            i += 8;
        }
        std::uint64_t sum = std::uint64_t(_mm_cvtsi128_si64(acc)) +
                            std::uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
        if (i + 4 <= size) {
            std::uint32_t v;
            std::memcpy(&v, data + i, 4);
            sum += ByteSumOfWord(v);
            i += 4;
        }
        for (; i < size; ++i)
            sum += data[i];
        return std::uint32_t(sum);
    }
#endif
    return CopyAndByteSum(nullptr, data, size);
}
