// Order-0 coder on 8 MiB of text-like data: encode and decode speed, and the
// stream size next to the input's order-0 entropy (the best an order-0 coder
// can do, header excluded).
#include "core/math/arith_coder.h"
#include "core/math/random.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kInputSize = 8u << 20;

// Words of a made-up vocabulary, chosen with a Zipf-like skew, with spaces,
// punctuation and line breaks.
const std::vector<std::uint8_t>& TextLikeInput()
{
    static const std::vector<std::uint8_t> input = [] {
        CRandom random(2026);
        const char* letters = "etaoinshrdlcumwfgypbvkjxqz";
        std::vector<std::string> words;
        for (int i = 0; i < 2000; ++i) {
            std::string word;
            int length = 1 + random.NextInt() % 9;
            for (int j = 0; j < length; ++j) {
                // Favour the common letters.
                int a = random.NextInt() % 26;
                int b = random.NextInt() % 26;
                word += letters[a < b ? a : b];
            }
            words.push_back(word);
        }
        std::vector<std::uint8_t> text;
        text.reserve(kInputSize);
        while (text.size() < kInputSize) {
            double u = random.NextDouble();
            std::size_t index = std::size_t(std::pow(u, 3.0) * double(words.size()));
            const std::string& w = words[index];
            if (random.NextInt() % 12 == 0 && !w.empty())
                text.push_back(std::uint8_t(w[0] - 'a' + 'A'));
            else if (!w.empty())
                text.push_back(std::uint8_t(w[0]));
            text.insert(text.end(), w.begin() + 1, w.end());
            int r = random.NextInt() % 40;
            text.push_back(r == 0 ? '.' : r == 1 ? ',' : r == 2 ? '\n' : ' ');
        }
        text.resize(kInputSize);
        return text;
    }();
    return input;
}

double OrderZeroEntropyBytes(const std::vector<std::uint8_t>& data)
{
    double counts[256] = {};
    for (std::uint8_t b : data)
        counts[b] += 1;
    double bits = 0;
    for (double c : counts) {
        if (c > 0)
            bits -= c * std::log2(c / double(data.size()));
    }
    return bits / 8;
}

void BM_ArithEncode(benchmark::State& state)
{
    const auto& input = TextLikeInput();
    CArithCoder coder;
    std::uint64_t streamSize = 0;
    for (auto _ : state)
        streamSize = coder.Encode(input.data(), input.size());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(input.size()));
    const double entropy = OrderZeroEntropyBytes(input);
    state.counters["input"] = double(input.size());
    state.counters["stream"] = double(streamSize);
    state.counters["entropy"] = entropy;
    state.counters["stream/entropy"] = double(streamSize) / entropy;
}

void BM_ArithDecode(benchmark::State& state)
{
    const auto& input = TextLikeInput();
    CArithCoder encoder;
    encoder.Encode(input.data(), input.size());
    const std::vector<std::uint8_t> stream = encoder.GetOutput();
    CArithCoder decoder;
    for (auto _ : state) {
        std::uint64_t n = decoder.Decode(stream.data(), stream.size());
        if (n != input.size() || decoder.GetOutput() != input) {
            state.SkipWithError("round trip failed");
            break;
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(input.size()));
}

} // namespace

BENCHMARK(BM_ArithEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArithDecode)->Unit(benchmark::kMillisecond);
