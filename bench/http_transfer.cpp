// HTTP transfers through our engine (one worker thread, multi handle)
// against a plain libcurl easy handle on the caller's thread, both fetching
// from the local test server in the same run, alternating which goes first:
//   BM_Download64MiB    one 64 MiB body; reports peer time / our time
//                       (our speed as a share of the peer's)
//   BM_ThousandSmallGets 1,000 GETs of 16 bytes; reports our time / peer time
// Both report min, median and max of the ratio over the rounds.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/network/http_transfer.h"
#include "support/http_test_server.h"

namespace {

namespace fs = std::filesystem;

const fs::path g_folder = [] {
    fs::path p = fs::temp_directory_path() / ("kzr_bench_http_" + std::to_string(std::random_device{}()));
    fs::create_directories(p / "www");
    return p;
}();

kzr_test::LocalHttpServer& Server()
{
    static kzr_test::LocalHttpServer server;
    static const bool started = server.Start((g_folder / "www").string());
    if (!started)
        std::abort();
    return server;
}

std::size_t Append(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* body = static_cast<std::vector<std::uint8_t>*>(user);
    body->insert(body->end(), data, data + size * count);
    return size * count;
}

// The peer: one easy handle, reused.
struct PlainEasy {
    PlainEasy()
    {
        easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Append);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    }
    ~PlainEasy() { curl_easy_cleanup(easy); }
    // Into a new buffer each time, as our transfers do.
    std::size_t Get(const std::string& url)
    {
        body = std::vector<std::uint8_t>();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        if (curl_easy_perform(easy) != CURLE_OK)
            std::abort();
        return body.size();
    }
    CURL* easy = nullptr;
    std::vector<std::uint8_t> body;
};

std::size_t OurGet(const std::string& url)
{
    platform::HttpSettings settings;
    settings.proxy = "";
    settings.maxBodyBytes = 128ull << 20;
    auto t = platform::RunHttpTransfer({url, {}, false, {}}, settings);
    if (t->Failure() != platform::HttpFailure::None)
        std::abort();
    return t->TakeBody().size();
}

// Each round runs `units` of ours and of the peer's, one by one in turn (the
// machine's load then weighs on both alike), and sums the time of each side.
template <typename Ours, typename Peer>
void Interleave(benchmark::State& state, int units, Ours ours, Peer peer, bool peerOverOurs)
{
    using Clock = std::chrono::steady_clock;
    std::vector<double> ratios;
    bool oursFirst = true;
    for (auto _ : state) {
        double ourSeconds = 0.0, peerSeconds = 0.0;
        for (int unit = 0; unit < units; ++unit) {
            for (int side = 0; side < 2; ++side) {
                const bool runOurs = (side == 0) == oursFirst;
                const auto start = Clock::now();
                runOurs ? ours() : peer();
                (runOurs ? ourSeconds : peerSeconds) += std::chrono::duration<double>(Clock::now() - start).count();
            }
            oursFirst = !oursFirst;
        }
        ratios.push_back(peerOverOurs ? peerSeconds / ourSeconds : ourSeconds / peerSeconds);
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio_min"] = ratios.front();
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
    state.counters["ratio_max"] = ratios.back();
}

void BM_Download64MiB(benchmark::State& state)
{
    const std::string url = Server().HttpUrl("/bytes/67108864");
    PlainEasy peer;
    Interleave(
        state, 1, [&] { benchmark::DoNotOptimize(OurGet(url)); }, [&] { benchmark::DoNotOptimize(peer.Get(url)); },
        true);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * 2 * (64 << 20));
}

void BM_ThousandSmallGets(benchmark::State& state)
{
    const std::string url = Server().HttpUrl("/bytes/16");
    PlainEasy peer;
    Interleave(
        state, 1000, [&] { benchmark::DoNotOptimize(OurGet(url)); }, [&] { benchmark::DoNotOptimize(peer.Get(url)); },
        false);
}

BENCHMARK(BM_Download64MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);
BENCHMARK(BM_ThousandSmallGets)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

struct Cleanup {
    ~Cleanup()
    {
        Server().Stop();
        std::error_code ec;
        fs::remove_all(g_folder, ec);
    }
} g_cleanup;

} // namespace
