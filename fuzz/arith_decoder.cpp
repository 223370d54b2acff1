// Feeds arbitrary bytes to the arithmetic decoder: it must never crash, read
// outside the stream, divide by zero or allocate without bound, and whatever
// it accepts must say so consistently.
#include "core/math/arith_coder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CArithCoder coder;
    // A small limit keeps each run fast (a stream may claim any length, and
    // each accepted one is encoded and decoded again); the checks against it
    // are the same at any limit.
    constexpr std::uint64_t kLimit = std::uint64_t(1) << 16;
    std::uint64_t n = coder.Decode(data, size, kLimit);
    if (n != coder.GetOutput().size())
        std::abort();

    // A stream that decodes also re-encodes and decodes to the same bytes.
    if (n != 0) {
        std::vector<std::uint8_t> decoded = coder.GetOutput();
        CArithCoder again;
        again.Encode(decoded.data(), decoded.size());
        std::vector<std::uint8_t> stream = again.GetOutput();
        CArithCoder back;
        if (back.Decode(stream.data(), stream.size(), kLimit) != decoded.size() || back.GetOutput() != decoded)
            std::abort();
    }
    return 0;
}
