#pragma once
// Order-0 arithmetic coder with a semi-static model: the scaled byte counts of
// the whole input head the stream and every byte is coded against that fixed
// table (16-bit integer coder with underflow bits). The stream format is part
// of the compressed store's index file.
//
// Stream: 32-bit byte count (big-endian), 256 scaled counts of 8 bits, the code
// bits, 9 or more flush bits, then zero padding to a whole byte; a last byte is
// always written, so every stream is at least 262 bytes.
#include <cstdint>
#include <vector>

class CArithCoder {
public:
    // Decode refuses a count above this unless the caller allows more: a
    // skewed table codes millions of bytes in a few bits, so a damaged count
    // cannot be bounded by the stream's length alone.
    static constexpr std::uint64_t kDefaultMaxDecodeCount = std::uint64_t(64) << 20;

    CArithCoder();
    ~CArithCoder();
    CArithCoder(const CArithCoder&) = delete;
    CArithCoder& operator=(const CArithCoder&) = delete;

    // Codes length bytes; returns the stream length (0 for an empty input, or
    // for one longer than the stream's 32-bit count can describe).
    std::uint64_t Encode(const std::uint8_t* input, std::uint64_t length);
    // Expands a stream; returns the number of bytes decoded. 0 with an empty
    // output for a count of 0 and for a stream that is refused: counts all
    // zero or summing above what the coder can use, a count above maxCount, or
    // a stream that ends before its last byte is decoded.
    std::uint64_t Decode(const std::uint8_t* stream, std::uint64_t length,
                         std::uint64_t maxCount = kDefaultMaxDecodeCount);

    // The result of the last Encode or Decode.
    const std::vector<std::uint8_t>& GetOutput() const { return m_output; }

private:
    // Bits are packed most significant first. The writer holds fewer than 32
    // pending bits in acc; the reader keeps its unread bits at the top of buf.
    struct BitWriter {
        std::uint64_t acc;
        int count;
        std::uint8_t* pos;
        std::uint8_t* end;
    };
    struct BitReader {
        std::uint64_t buf;
        int count;
        const std::uint8_t* pos;
        const std::uint8_t* end;
        std::uint64_t zeroBytes; // bytes taken from beyond the stream's end
    };

    void WriteBits(int n, std::uint32_t value);
    void WriteValue(int n, std::uint32_t value);
    std::uint32_t ReadBits(int n);
    std::uint32_t ReadValue(int n);

    // The coded bytes of Encode after the count table (counts: the 257
    // cumulative counts), the flush bits and the padding.
    void CodeSymbols(const std::uint8_t* input, std::uint64_t length, const std::uint32_t* counts);
    // The count bytes of Decode into m_output; false when the stream ends
    // too soon (done: the bytes decoded by then).
    bool DecodeSymbols(std::uint32_t count, std::uint64_t length, const std::uint32_t* counts,
                       const std::uint8_t* symbolOf, std::uint64_t& done);

    void Put(BitWriter& writer, std::uint32_t value, int n);
    void PutRun(BitWriter& writer, std::uint32_t bit, std::uint64_t n);
    void GrowOutput(BitWriter& writer);

    std::vector<std::uint8_t> m_output;
    // Decode's table from target value to symbol.
    std::vector<std::uint8_t> m_symbolOf;
    BitWriter m_writer;
    BitReader m_reader;
};
