// Adding a 20 MB user-made train file (read, unscramble, register with its
// MD5, store the copy, write the list, load it into the train parts
// library) against the bare work on the same bytes: fread, unscramble,
// MD5, fwrite. Interleaved in one run; the ratio's min/median/max.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "core/math/md5.h"
#include "layout/parts/parts_catalog.h"
#include "online/user_trains.h"
#include "platform/encoding/utf.h"
#include "support/user_train_file.h"

namespace fs = std::filesystem;

namespace {

// Each iteration times AddOurs and BarePeer once on the same generated file and keeps the ratio of
// the two. TrainPath writes that file once into a temporary folder whose name ends in a clock
// count, and both sides put their output in the same folder. BarePeer handles the format by hand:
// a 20-byte head whose last four bytes are the seed, then the scrambled payload. A failed read,
// write or add aborts the run, so a broken side can't yield a ratio.
fs::path Folder()
{
    static const fs::path folder = [] {
        fs::path f = fs::temp_directory_path() /
                     ("kzr_bench_user_train_" +
                      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(f);
        return f;
    }();
    return folder;
}

// The static initializer runs once, on the first call. The filler is 20 << 20 = 20,971,520 bytes,
// with another 350,000 bytes of sound data on top.
const fs::path& TrainPath()
{
    static const fs::path path = [] {
        kzr_test::UserTrainSpec spec;
        spec.filler = 20u << 20;
        spec.sounds = {{0x1202, std::vector<std::uint8_t>(200000, 7)}, {0x1203, std::vector<std::uint8_t>(150000, 9)}};
        const std::vector<std::uint8_t> file = kzr_test::UserTrainFile(spec, 4242);
        const fs::path p = Folder() / "big.k5t";
        std::FILE* out = std::fopen(p.c_str(), "wb");
        if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size())
            std::abort();
        std::fclose(out);
        return p;
    }();
    return path;
}

void AddOurs()
{
    CUserTrainList list;
    list.SetDataFolder(platform::Utf8ToUtf16(Folder().string()) + u"/");
    list.SetSuffix(u"B");
    list.SetMaxCount(CUserTrainList::kLoggedInMaximum);
    if (!list.AddTrainFile(platform::Utf8ToUtf16(TrainPath().string())))
        std::abort();
    // Empties the library so loaded trains don't pile up over the iterations. It runs inside the
    // timed span and counts towards our side.
    PartsCatalog().GetTrainPartsLibrary().Clear();
}

void BarePeer()
{
    const fs::path& in = TrainPath();
    std::vector<std::uint8_t> bytes(fs::file_size(in));
    std::FILE* f = std::fopen(in.c_str(), "rb");
    if (!f || std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
        std::abort();
    std::fclose(f);
    std::vector<std::uint8_t> payload(bytes.begin() + 20, bytes.end());
    // Little-endian: bytes 01 02 00 00 give 0x0201 = 513. The top byte is cast first because
    // shifting a promoted int by 24 could reach the sign bit.
    const std::uint32_t seed = bytes[16] | bytes[17] << 8 | bytes[18] << 16 |
                               static_cast<std::uint32_t>(bytes[19]) << 24;
    ApplyTrainPad(seed, payload.data(), payload.size());
    MD5 md5(payload.data(), payload.size());
    benchmark::DoNotOptimize(md5.hexdigest());
    // Writes the bytes as read, still scrambled; the unscrambled payload serves only the MD5.
    std::FILE* out = std::fopen((Folder() / "peer.k5t").c_str(), "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size())
        std::abort();
    std::fclose(out);
}

void BM_UserTrainAddVsBareWork(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    // Builds the input before the loop, so generating it is not timed.
    TrainPath();
    std::vector<double> ratios;
    bool oursFirst = true;
    for (auto _ : state) {
        double ours = 0.0, peer = 0.0;
        for (int side = 0; side < 2; ++side) {
            // With oursFirst true, side 0 runs ours and side 1 the peer; with it false, the order
            // is reversed. Flipping it each iteration shares out any gain from going second, such
            // as a warm file cache.
            const bool runOurs = (side == 0) == oursFirst;
            const auto start = Clock::now();
            if (runOurs)
                AddOurs();
            else
                BarePeer();
            (runOurs ? ours : peer) = std::chrono::duration<double>(Clock::now() - start).count();
        }
        oursFirst = !oursFirst;
        ratios.push_back(ours / peer);
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio_min"] = ratios.front();
    // With 30 ratios this is index 15, the upper of the two middle values.
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
    state.counters["ratio_max"] = ratios.back();
    state.counters["bytes"] = double(fs::file_size(TrainPath()));
}

} // namespace

// The reported time covers both sides together; the comparison is in the counters.
BENCHMARK(BM_UserTrainAddVsBareWork)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);
