// Order-0 coder: encode and decode speed, and the stream size next to the
// input's order-0 entropy (the best an order-0 coder can do, header
// excluded), on 8 MiB of text-like data and on the tables of the compressed
// store's index, which are mostly zero bytes: the 200 slots of a new store
// holding two items, and 4,096 items in the 4,224 slots they grow it to.
#include "core/math/arith_coder.h"
#include "core/math/random.h"
#include "core/store/data_store.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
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

// The slot table of a store holding `items` items in `slots` slots, filled
// as the store fills it: payloads one after another, names "model<n>",
// random digests.
std::vector<std::uint8_t> IndexTable(int slots, int items)
{
    CRandom random(96);
    std::vector<DataStoreEntry> table(std::size_t(slots), DataStoreEntry{});
    std::int64_t offset = 0;
    for (int i = 0; i < items; ++i) {
        DataStoreEntry& e = table[std::size_t(i)];
        e.offset = offset;
        e.size = 2000 + std::uint64_t(random.NextInt() % 60000);
        offset += std::int64_t(e.size);
        e.version = 1 + random.NextInt() % 3;
        for (std::uint8_t& b : e.md5)
            b = std::uint8_t(random.NextInt());
        const std::string name = "model" + std::to_string(i);
        std::copy(name.begin(), name.end(), e.name);
    }
    std::vector<std::uint8_t> bytes(table.size() * sizeof(DataStoreEntry));
    std::memcpy(bytes.data(), table.data(), bytes.size());
    return bytes;
}

// The inputs by the benchmark's argument: 0 text, 1 and 2 the two tables.
const std::vector<std::uint8_t>& Input(std::int64_t kind)
{
    static const std::vector<std::uint8_t> newStore = IndexTable(CDataStore::kInitialSlots, 2);
    static const std::vector<std::uint8_t> fullStore = IndexTable(4096 + CDataStore::kGrowSlots, 4096);
    return kind == 0 ? TextLikeInput() : kind == 1 ? newStore : fullStore;
}

void InputKinds(benchmark::internal::Benchmark* bench)
{
    bench->ArgName("input")->Arg(0)->Arg(1)->Arg(2);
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
    const auto& input = Input(state.range(0));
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
    const auto& input = Input(state.range(0));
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

BENCHMARK(BM_ArithEncode)->Apply(InputKinds)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ArithDecode)->Apply(InputKinds)->Unit(benchmark::kMicrosecond);
