#include "core/math/arith_coder.h"

#include "core/base/app_log.h"

#include <algorithm>
#include <bit>
#include <cstring>

// The per-byte loops carry no coverage counters in a fuzz build: every byte
// takes the same few branches, and counting and comparing them cost the
// fuzzer more than the coding itself. The sanitizers' checks stay.
// A KZR_NO_COVERAGE function is never inlined, or the counters would come
// back with its caller's; the small helpers of the loops carry none either
// and are always inlined there: a helper left out of line takes the loop's
// bit buffer by reference, which then lives in memory (and, under the
// address sanitizer, in a poisoned stack slot) instead of in registers.
#if defined(__clang__)
#define KZR_NO_COVERAGE __attribute__((no_sanitize("coverage"), noinline))
#define KZR_NO_COVERAGE_INLINE __attribute__((no_sanitize("coverage"), always_inline))
#else
#define KZR_NO_COVERAGE
#define KZR_NO_COVERAGE_INLINE __attribute__((always_inline))
#endif

namespace {

constexpr std::uint32_t kHalf = 0x8000;
constexpr std::uint32_t kMask16 = 0xFFFF;

// Scaled counts are kept to a total of at most 16383 so that every symbol of
// non-zero count keeps a non-empty interval in the 16-bit coder.
constexpr std::uint32_t kScaleLimit = 16128; // 16384 - 256
constexpr std::uint32_t kMaxTotal = 16383;
constexpr std::size_t kHeaderBytes = 4 + 256;
constexpr std::size_t kMinStreamBytes = kHeaderBytes + 2;

KZR_NO_COVERAGE_INLINE inline std::uint32_t LowBits(int n)
{
    return (std::uint32_t(1) << n) - 1;
}

// x / divisor by one multiplication, exact for x <= 2^16 * divisor (range
// times a cumulative count): with m = ceil(2^44 / divisor) the error of
// x * m / 2^44 stays below 1 / divisor, and x * m stays below 2^64.
struct Reciprocal {
    explicit Reciprocal(std::uint32_t divisor) : m(((std::uint64_t(1) << 44) + divisor - 1) / divisor) {}
    KZR_NO_COVERAGE_INLINE std::uint32_t Divide(std::uint32_t x) const
    {
        return std::uint32_t((std::uint64_t(x) * m) >> 44);
    }
    std::uint64_t m;
};

// Shifts of one normalisation, counted at once instead of bit by bit:
// `common` top bits that low and high share (decided bits), then `underflow`
// bits where low is 01... and high 10... (the interval straddles the middle).
struct Normalisation {
    int common;
    int underflow;
    std::uint32_t flip; // 0x8000 after underflow shifts, which invert the top bit
};

// True when a normalisation would shift nothing: the top bits differ and the
// interval does not straddle the middle with low 01... and high 10.... With a
// skewed table (an index is mostly zero bytes) most symbols narrow the
// interval by a few percent and end here, which spares the loops counting
// the shifts of every byte.
KZR_NO_COVERAGE_INLINE inline bool Settled(std::uint32_t low, std::uint32_t high)
{
    return ((low ^ high) & kHalf) != 0 && (low & ~high & 0x4000) == 0;
}

KZR_NO_COVERAGE_INLINE inline Normalisation Normalise(std::uint32_t& low, std::uint32_t& high)
{
    Normalisation n;
    // The 0x8000 below the value makes a count of 16 when low equals high.
    n.common = std::countl_zero(((low ^ high) << 16) | kHalf);
    // After the common shifts low < 0x8000 <= high, and each underflow shift
    // drops bit 14 of both: the underflow bits are the run of ones in
    // low & ~high that starts just below the first bit where the two differ
    // (at that bit low has 0 and high 1, so the run stops at 15). Counted on
    // the unshifted values, both counts come one step after the other instead
    // of two steps apart, and low and high shift once.
    const std::uint64_t straddle = std::uint64_t(low & ~high) << 49;
    n.underflow = std::countl_zero(~(straddle << n.common));
    n.flip = n.underflow != 0 ? kHalf : 0;
    const int shift = n.common + n.underflow;
    low = ((low << shift) & kMask16) ^ n.flip;
    high = (((high << shift) | LowBits(shift)) & kMask16) ^ n.flip;
    return n;
}

// Tops the reader up to at least 57 bits; past the stream's end it reads zeros.
KZR_NO_COVERAGE_INLINE inline void Refill(std::uint64_t& buf, int& count, const std::uint8_t*& pos,
                                          const std::uint8_t* end, std::uint64_t& zeroBytes)
{
    if (end - pos >= 8) {
        // Whole bytes from one 8-byte load; bits below them are the stream's
        // next bits and are ORed in again, unchanged, by the next refill.
        std::uint64_t word;
        std::memcpy(&word, pos, sizeof word);
        if constexpr (std::endian::native == std::endian::little)
            word = __builtin_bswap64(word);
        buf |= word >> count;
        const int bytes = (63 - count) >> 3;
        pos += bytes;
        count += bytes * 8;
        return;
    }
    while (count <= 56) {
        std::uint64_t byte = 0;
        if (pos < end)
            byte = *pos++;
        else
            ++zeroBytes;
        buf |= byte << (56 - count);
        count += 8;
    }
}

// Adds the number of each byte value to counts. Four tables take the bytes
// in turn: in a run of one value (the zero bytes of an index) each increment
// would otherwise wait for the one before it to be stored.
KZR_NO_COVERAGE void CountBytes(const std::uint8_t* input, std::uint64_t length, std::uint32_t* counts)
{
    std::uint32_t partial[4][256] = {};
    std::uint64_t i = 0;
    for (; i + 4 <= length; i += 4) {
        ++partial[0][input[i]];
        ++partial[1][input[i + 1]];
        ++partial[2][input[i + 2]];
        ++partial[3][input[i + 3]];
    }
    for (; i < length; ++i)
        ++partial[0][input[i]];
    for (int v = 0; v < 256; ++v)
        counts[v] += partial[0][v] + partial[1][v] + partial[2][v] + partial[3][v];
}

KZR_NO_COVERAGE_INLINE inline std::uint32_t Take(std::uint64_t& buf, int& count, int n)
{
    std::uint32_t value = std::uint32_t((buf >> (63 - n)) >> 1);
    buf <<= n;
    count -= n;
    return value;
}

} // namespace

CArithCoder::CArithCoder() : m_writer{0, 0, nullptr, nullptr}, m_reader{0, 0, nullptr, nullptr, 0}
{
}

CArithCoder::~CArithCoder() = default;

// [SECTION] Bit output

void CArithCoder::GrowOutput(BitWriter& writer)
{
    std::size_t used = std::size_t(writer.pos - m_output.data());
    m_output.resize(std::max<std::size_t>(m_output.size() * 2, 4096));
    writer.pos = m_output.data() + used;
    writer.end = m_output.data() + m_output.size();
}

// Appends the low n bits of value (n from 0 to 32).
KZR_NO_COVERAGE_INLINE inline void CArithCoder::Put(BitWriter& writer, std::uint32_t value, int n)
{
    writer.acc = (writer.acc << n) | value;
    writer.count += n;
    if (writer.count >= 32) {
        if (writer.end - writer.pos < 4)
            GrowOutput(writer);
        writer.count -= 32;
        const std::uint32_t word = std::uint32_t(writer.acc >> writer.count);
        writer.pos[0] = std::uint8_t(word >> 24);
        writer.pos[1] = std::uint8_t(word >> 16);
        writer.pos[2] = std::uint8_t(word >> 8);
        writer.pos[3] = std::uint8_t(word);
        writer.pos += 4;
    }
}

KZR_NO_COVERAGE_INLINE inline void CArithCoder::PutRun(BitWriter& writer, std::uint32_t bit, std::uint64_t n)
{
    const std::uint32_t ones = bit ? 0xFFFFFFFFu : 0;
    for (; n >= 32; n -= 32)
        Put(writer, ones, 32);
    if (n != 0)
        Put(writer, ones & LowBits(int(n)), int(n));
}

void CArithCoder::WriteBits(int n, std::uint32_t value)
{
    if (n < 1 || n > 8)
        return;
    Put(m_writer, value & LowBits(n), n);
}

void CArithCoder::WriteValue(int n, std::uint32_t value)
{
    if (n < 1 || n > 32)
        return;
    int top = n % 8;
    if (top != 0)
        WriteBits(top, value >> (n - top));
    for (int shift = n - top - 8; shift >= 0; shift -= 8)
        WriteBits(8, (value >> shift) & 0xFF);
}

// [SECTION] Bit input

std::uint32_t CArithCoder::ReadBits(int n)
{
    if (n < 1 || n > 8)
        return 0;
    BitReader& r = m_reader;
    Refill(r.buf, r.count, r.pos, r.end, r.zeroBytes);
    return Take(r.buf, r.count, n);
}

std::uint32_t CArithCoder::ReadValue(int n)
{
    if (n < 1 || n > 32)
        return 0;
    int top = n % 8;
    std::uint32_t value = top != 0 ? ReadBits(top) : 0;
    for (int left = n - top; left > 0; left -= 8)
        value = (value << 8) | ReadBits(8);
    return value;
}

// [SECTION] Encoding

std::uint64_t CArithCoder::Encode(const std::uint8_t* input, std::uint64_t length)
{
    m_output.clear();
    if (length == 0 || input == nullptr)
        return 0;
    // The stream's count is 32 bits: a longer input could not be decoded again.
    if (length > 0xFFFFFFFFu) {
        BootLog().Print("CArithCoder::Encode: input of %llu bytes is too long for one stream",
                        static_cast<unsigned long long>(length));
        return 0;
    }

    m_output.resize(kHeaderBytes + std::size_t(length + length / 16) + 64);
    m_writer = BitWriter{0, 0, m_output.data(), m_output.data() + m_output.size()};
    WriteValue(32, std::uint32_t(length));

    std::uint32_t counts[256] = {};
    CountBytes(input, length, counts);
    std::uint64_t sum = 0;
    std::uint32_t largest = 0;
    for (std::uint32_t c : counts) {
        sum += c;
        largest = std::max(largest, c);
    }
    const std::uint64_t divisor = std::max<std::uint64_t>((sum + kScaleLimit - 1) / kScaleLimit, (largest + 254) / 255);
    if (divisor != 1) {
        for (std::uint32_t& c : counts)
            c = std::uint32_t((c + divisor - 1) / divisor);
    }

    std::uint32_t cum[257];
    cum[0] = 0;
    for (int i = 0; i < 256; ++i) {
        WriteBits(8, counts[i]);
        cum[i + 1] = cum[i] + counts[i];
    }
    CodeSymbols(input, length, cum);
    m_output.resize(std::size_t(m_writer.pos - m_output.data()));
    return m_output.size();
}

KZR_NO_COVERAGE void CArithCoder::CodeSymbols(const std::uint8_t* input, std::uint64_t length,
                                              const std::uint32_t* counts)
{
    // A copy of its own, which the bytes written cannot alias.
    std::uint32_t cum[257];
    std::memcpy(cum, counts, sizeof cum);
    const Reciprocal total(cum[256]);
    BitWriter writer = m_writer;
    std::uint64_t pending = 0;
    std::uint32_t low = 0;
    std::uint32_t high = 0xFFFF;
    for (std::uint64_t i = 0; i < length; ++i) {
        const std::uint32_t s = input[i];
        const std::uint32_t range = high - low + 1;
        high = (low + total.Divide(range * cum[s + 1]) - 1) & kMask16;
        low = (low + total.Divide(range * cum[s])) & kMask16;
        if (Settled(low, high))
            continue;
        const std::uint32_t decided = low ^ high;
        if ((decided & kHalf) == 0) {
            // The first decided bit releases the underflow bits waiting for it.
            // The decided bits are the top `common` bits of low, the first
            // of them on top: with none waiting they go out at once.
            const std::uint32_t first = low >> 15;
            const int common = std::countl_zero((decided << 16) | kHalf);
            if (pending == 0) {
                Put(writer, low >> (16 - common), common);
            } else {
                Put(writer, first, 1);
                PutRun(writer, first ^ 1, pending);
                pending = 0;
                Put(writer, (low >> (16 - common)) & LowBits(common - 1), common - 1);
            }
        }
        pending += std::uint64_t(Normalise(low, high).underflow);
    }

    // Eight further follow bits make the decoded bytes independent of
    // whatever lies after the stream.
    pending += 8;
    const std::uint32_t last = low < 0x4000 ? 0 : 1;
    Put(writer, last, 1);
    PutRun(writer, last ^ 1, pending);

    // The last byte is always written, even when it holds only padding.
    const int lastBytes = writer.count / 8 + 1;
    if (writer.end - writer.pos < lastBytes)
        GrowOutput(writer);
    const std::uint64_t tail = writer.acc << (lastBytes * 8 - writer.count);
    for (int i = lastBytes - 1; i >= 0; --i)
        *writer.pos++ = std::uint8_t(tail >> (8 * i));
    m_writer = writer;
}

// [SECTION] Decoding

std::uint64_t CArithCoder::Decode(const std::uint8_t* stream, std::uint64_t length, std::uint64_t maxCount)
{
    m_output.clear();
    if (stream == nullptr)
        length = 0;
    m_reader = BitReader{0, 0, stream, stream + length, 0};

    const std::uint32_t count = ReadValue(32);
    if (count == 0)
        return 0;
    // Every stream the encoder writes has its header, 9 flush bits and padding.
    if (length < kMinStreamBytes || count > maxCount) {
        BootLog().Print("CArithCoder::Decode: refused a stream of %llu bytes claiming %u bytes",
                        static_cast<unsigned long long>(length), count);
        return 0;
    }

    std::uint32_t cum[257];
    cum[0] = 0;
    for (int i = 0; i < 256; ++i)
        cum[i + 1] = cum[i] + ReadBits(8);
    // No stream from the encoder has these totals; the coder would divide by
    // zero or lose symbols with them.
    if (cum[256] == 0 || cum[256] > kMaxTotal) {
        BootLog().Print("CArithCoder::Decode: refused a stream whose counts sum to %u", cum[256]);
        return 0;
    }
    const std::uint32_t totalCount = cum[256];

    // The symbol of every target value: the largest symbol whose cumulative
    // count is at most the target, looked up instead of searched per byte.
    // The table keeps its room from one stream to the next.
    m_symbolOf.resize(totalCount);
    for (std::uint32_t symbol = 0; symbol < 256; ++symbol)
        std::fill(m_symbolOf.begin() + cum[symbol], m_symbolOf.begin() + cum[symbol + 1], std::uint8_t(symbol));

    std::uint64_t done = 0;
    if (!DecodeSymbols(count, length, cum, m_symbolOf.data(), done)) {
        BootLog().Print("CArithCoder::Decode: stream of %llu bytes ends before byte %llu of %u",
                        static_cast<unsigned long long>(length), static_cast<unsigned long long>(done), count);
        m_output.clear();
        return 0;
    }
    return count;
}

KZR_NO_COVERAGE bool CArithCoder::DecodeSymbols(std::uint32_t count, std::uint64_t length, const std::uint32_t* counts,
                                                const std::uint8_t* symbolOf, std::uint64_t& done)
{
    // A copy of its own, which the bytes written cannot alias.
    std::uint32_t cum[257];
    std::memcpy(cum, counts, sizeof cum);
    const std::uint32_t totalCount = cum[256];
    const Reciprocal total(totalCount);
    // The commonest symbol (in an index table: the zero bytes of the empty
    // slots and of the names' tails) is recognised by two multiplications,
    // without the division by the range that finds any other one, and a step
    // that shifts nothing skips the normalisation. Both tests pay only when
    // they mostly come out the same way: on denser data the mispredicted
    // branches cost more than they save. The scaled counts do not tell (every
    // symbol present counts at least 1), so each block of bytes decides for
    // the next from how many of its own were the commonest symbol.
    std::uint32_t common = 0;
    for (std::uint32_t symbol = 1; symbol < 256; ++symbol) {
        if (cum[symbol + 1] - cum[symbol] > cum[common + 1] - cum[common])
            common = symbol;
    }
    const std::uint32_t commonFrom = cum[common];
    const std::uint32_t commonTo = cum[common + 1];
    constexpr std::uint64_t kBlock = 256;
    bool skewed = true;

    // The reader's state in locals of this loop: the bytes it writes could
    // alias any member.
    std::uint64_t buf = m_reader.buf;
    int bits = m_reader.count;
    const std::uint8_t* pos = m_reader.pos;
    const std::uint8_t* const end = m_reader.end;
    std::uint64_t zeroBytes = m_reader.zeroBytes;
    Refill(buf, bits, pos, end, zeroBytes);
    std::uint32_t code = Take(buf, bits, 16);
    std::uint32_t low = 0;
    std::uint32_t high = 0xFFFF;

    // The output grows as bytes are decoded, so a damaged count costs memory
    // only for what the stream really carries.
    m_output.resize(std::min<std::uint64_t>(count, std::max<std::uint64_t>(length * 4, 1 << 16)));
    std::uint64_t i = 0;
    while (i < count) {
        if (i == m_output.size())
            m_output.resize(std::min<std::uint64_t>(count, std::uint64_t(m_output.size()) * 2));
        std::uint8_t* const out = m_output.data();
        const std::uint64_t batchEnd = m_output.size();
        while (i < batchEnd) {
            const std::uint64_t blockEnd = std::min(batchEnd, i + kBlock);
            const std::uint64_t blockStart = i;
            std::uint64_t commonHits = 0;
            for (; i < blockEnd; ++i) {
                // One byte takes at most 31 bits (16 decided, 15 underflow).
                if (bits < 32)
                    Refill(buf, bits, pos, end, zeroBytes);
                const std::uint32_t range = high - low + 1;
                // The target is scaled / range. code stays within [low, high]
                // whatever the bits, so the target is below the total; the
                // bound only keeps a fault from reading past the table.
                const std::uint32_t scaled = (code - low + 1) * totalCount - 1;
                const bool isCommon = scaled >= commonFrom * range && scaled < commonTo * range;
                commonHits += isCommon;
                std::uint32_t s = common;
                if (!skewed || !isCommon)
                    s = symbolOf[std::min(scaled / range, totalCount - 1)];
                out[i] = std::uint8_t(s);
                high = (low + total.Divide(range * cum[s + 1]) - 1) & kMask16;
                low = (low + total.Divide(range * cum[s])) & kMask16;
                if (skewed && Settled(low, high))
                    continue;
                const Normalisation n = Normalise(low, high);
                const int shift = n.common + n.underflow;
                code = (((code << shift) | Take(buf, bits, shift)) & kMask16) ^ n.flip;
            }
            skewed = commonHits * 4 >= (i - blockStart) * 3;
        }
        // A stream from the encoder is never read more than 6 bits past its
        // end; more means it was cut short, and the rest would be decoded
        // from invented zeros.
        if (zeroBytes * 8 >= std::uint64_t(bits) + 8) {
            done = i;
            return false;
        }
    }
    done = i;
    return true;
}
