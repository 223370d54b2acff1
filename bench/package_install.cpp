// An install pass of the package manager against a plain loop doing the
// same work, both from the local test server in the same run, alternating
// which goes first:
//   BM_InstallPass2000Parts  2,000 parts of 50 KB each into empty part
//                            stores. Ours: the start-up's list requests
//                            and the whole install pass, one part per step.
//                            Peer: one libcurl easy handle GETting each
//                            part, MD5, unscramble and SaveData.
// Reports our time / peer time as min, median and max over the rounds.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/app/app_settings.h"
#include "core/io/registry_settings.h"
#include "core/math/md5.h"
#include "core/store/sector_store.h"
#include "online/content_packages.h"
#include "support/http_test_server.h"
#include "support/package_server/package_server_files.h"

namespace {

namespace fs = std::filesystem;

// One pass moves 2000 * 51200 = 102,400,000 bytes of part data, about 98 MiB.
constexpr int kParts = 2000;
constexpr std::size_t kPartBytes = 50 * 1024;

// Runs during static initialisation, so the folders and the environment variable are in place
// before main. The random suffix keeps runs at the same time out of each other's folder.
const fs::path g_folder = [] {
    fs::path p = fs::temp_directory_path() / ("kzr_bench_packages_" + std::to_string(std::random_device{}()));
    fs::create_directories(p / "www");
    fs::create_directories(p / "config");
    // The settings the requests read live in the benchmark's own folder.
    setenv("XDG_CONFIG_HOME", (p / "config").c_str(), 1);
    return p;
}();

// Starts the server on the first call and hands out the same one afterwards. It serves the www
// folder that Parts() fills.
kzr_test::LocalHttpServer& Server()
{
    static kzr_test::LocalHttpServer server;
    static const bool started = server.Start((g_folder / "www").string());
    if (!started)
        std::abort();
    return server;
}

// Makes the part list once and, as a side effect, writes the files the server hands out. The fixed
// seed gives the same bytes in every run, so runs stay comparable.
std::vector<kzr_test::ServerPartSpec>& Parts()
{
    static std::vector<kzr_test::ServerPartSpec> parts = [] {
        std::vector<kzr_test::ServerPartSpec> v;
        std::mt19937 random(7);
        for (int i = 0; i < kParts; ++i) {
            kzr_test::ServerPartSpec s;
            s.partId = 0x100 + static_cast<std::uint32_t>(i);
            // Every fourth part gets a sub id from 1 to 7, never 0: i = 4 gives 5, i = 8 gives 2.
            // PeerPass files these 500 under trains and the other 1500, with sub id 0, under
            // structures.
            s.subId = i % 4 == 0 ? 1 + static_cast<std::uint32_t>(i % 7) : 0;
            s.version = 1;
            s.data.resize(kPartBytes);
            for (std::uint8_t& b : s.data)
                b = static_cast<std::uint8_t>(random());
            v.push_back(std::move(s));
        }
        // A single package refers to all the parts, so one install pass has to fetch the whole
        // list.
        kzr_test::ServerPackageSpec package{CKZRQJ2025Package::kStarterPackage, 1, {}};
        for (const kzr_test::ServerPartSpec& s : v)
            package.refs.push_back({s.partId, s.subId, s.version});
        if (!kzr_test::WritePackageServer(g_folder / "www", {package}, v))
            std::abort();
        return v;
    }();
    return parts;
}

// The write callback of libcurl, which may run several times for one transfer, so it appends.
// Returning a count other than the bytes received would make libcurl fail the transfer.
std::size_t Append(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* body = static_cast<std::vector<std::uint8_t>*>(user);
    body->insert(body->end(), data, data + size * count);
    return size * count;
}

// Empties the folder so that a pass finds no parts left from the round before.
void FreshFolder(const fs::path& folder)
{
    fs::remove_all(folder);
    fs::create_directories(folder);
}

// Runs the whole start-up and install: paths, QJPackageInit, begin, steps until one returns false,
// end. Emptying the folder is part of the timed work, as in PeerPass.
void OurPass(const std::string& base)
{
    const fs::path folder = g_folder / "ours";
    FreshFolder(folder);
    CKZRQJ2025Package packages;
    packages.SetPaths(folder.u16string(), true, std::u16string(base.begin(), base.end()), u"");
    packages.QJPackageInit();
    int done = 0, total = 0, steps = 0;
    // If the install does not begin, steps stays 0 and the check below aborts.
    if (packages.BeginPackageInstall(false))
        while (packages.PackageInstallStep(done, total))
            ++steps;
    // A true result from EndPackageInstall counts as failure here. The step count must be exactly
    // 2000, so a pass that skipped parts cannot pass for a fast one.
    if (packages.EndPackageInstall() || steps != kParts)
        std::abort();
}

void PeerPass(const std::string& base)
{
    const fs::path folder = g_folder / "peer";
    FreshFolder(folder);
    // The digests the peer checks against, as the parts list gives them.
    static const std::vector<std::string> digests = [] {
        std::vector<std::string> d;
        for (const kzr_test::ServerPartSpec& s : Parts()) {
            // The digest is taken over the scrambled bytes, the form in which the server sends
            // them. That is why the loop below checks it before unscrambling.
            const kzr_test::Bytes sent = kzr_test::ScrambledPart(s);
            d.push_back(MD5(sent.data(), sent.size()).raw_digest());
        }
        return d;
    }();
    CVDisk structures, trains;
    structures.Open((folder / "qjstruct").u16string(), nullptr);
    trains.Open((folder / "qjtrain").u16string(), nullptr);
    // One handle serves the whole loop, which lets libcurl keep its connection open between
    // requests.
    CURL* easy = curl_easy_init();
    std::vector<std::uint8_t> body;
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Append);
    // libcurl keeps this pointer for all transfers. The loop assigns new contents to body but
    // never replaces the object, so the address stays valid.
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    for (std::size_t i = 0; i < Parts().size(); ++i) {
        const kzr_test::ServerPartSpec& s = Parts()[i];
        // Assigning a new vector, unlike clear(), also gives up the old capacity, so the buffer
        // grows from nothing for each part.
        body = std::vector<std::uint8_t>();
        const std::string url = base + kzr_test::PartResourcePath(s.partId, s.subId);
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        // An HTTP error reply still ends in CURLE_OK, because CURLOPT_FAILONERROR is not set; the
        // size check catches an error page.
        if (curl_easy_perform(easy) != CURLE_OK || body.size() != kPartBytes)
            std::abort();
        if (MD5(body.data(), body.size()).raw_digest() != digests[i])
            std::abort();
        // Works in place, with a seed made from both ids, so SaveData below stores the plain part
        // bytes.
        UnscramblePartBytes(PartScrambleSeed(s.partId, s.subId), body.data(), body.size());
        CVDisk& store = s.subId ? trains : structures;
        if (!store.SaveData(s.partId, s.subId, body.data(), body.size(), s.version, nullptr))
            std::abort();
    }
    curl_easy_cleanup(easy);
    // The stores are closed inside the pass, so the time of closing them counts for the peer.
    structures.Close(nullptr);
    trains.Close(nullptr);
}

void BM_InstallPass2000Parts(benchmark::State& state)
{
    // Called for its side effect: the served files must exist before the first request, and making
    // them stays out of the timing.
    Parts();
    const std::string base = Server().HttpUrl("/");
    RegWriteWString(kAppSettingsSubKey, u"NetProxy", u"direct");
    using Clock = std::chrono::steady_clock;
    std::vector<double> ratios;
    bool oursFirst = true;
    for (auto _ : state) {
        double ours = 0.0, peer = 0.0;
        for (int side = 0; side < 2; ++side) {
            // In a round with oursFirst true, side 0 is ours and side 1 the peer; with it false,
            // side 0 is the peer and side 1 ours. Both run once either way.
            const bool runOurs = (side == 0) == oursFirst;
            const auto start = Clock::now();
            runOurs ? OurPass(base) : PeerPass(base);
            (runOurs ? ours : peer) += std::chrono::duration<double>(Clock::now() - start).count();
        }
        oursFirst = !oursFirst;
        ratios.push_back(ours / peer);
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio_min"] = ratios.front();
    // With six rounds this is index 3, the upper of the two middle values and not their average.
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
    state.counters["ratio_max"] = ratios.back();
}

// An even number of rounds lets each side go first three times. The time the library shows is for
// both passes together.
BENCHMARK(BM_InstallPass2000Parts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

struct Cleanup {
    ~Cleanup()
    {
        Server().Stop();
        std::error_code ec;
        // The overload with an error code does not throw, which matters because an exception
        // leaving a destructor would end the program.
        fs::remove_all(g_folder, ec);
    }
} g_cleanup;

} // namespace
