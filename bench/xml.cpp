// XML reader and writer throughput on a language-dictionary-like document of
// 10 MiB. Figures are bytes of the UTF-8 file per second. The reader is
// compared with pugixml (the benchmark's peer only) first, each pass in a
// fresh process; `--pass NAME` runs one such pass and ends.
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/text/xml_reader.h"
#include "core/text/xml_writer.h"
#include "platform/paths.h"
#include "platform/thread_cpu_time.h"
#include "platform/utf.h"

namespace {

constexpr size_t kTargetBytes = 10u << 20;

// A dictionary of about 10 MiB in UTF-8, the way the language template
// writes it.
const std::string& DictionaryUtf8()
{
    static const std::string text = [] {
        std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<KZRQJ_Language>\r\n"
                        "\t<local>English</local>\r\n\t<global>English</global>\r\n\t<count>0</count>\r\n";
        static const char* kWords[] = {"レール", "直線",         "曲線",   "ポイント", "信号機", "編成",
                                       "カメラ", "自動センサー", "ブラシ", "&amp;",    "設定",   "###ID"};
        for (unsigned i = 0; s.size() < kTargetBytes; ++i) {
            std::string src = kWords[i % 12];
            src += kWords[(i / 12) % 12];
            src += std::to_string(i);
            s += "\t<dic>\r\n\t\t<src>" + src + "</src>\r\n\t\t<localize>Translated text " + src +
                 "</localize>\r\n\t</dic>\r\n";
        }
        s += "</KZRQJ_Language>\r\n";
        return s;
    }();
    return text;
}

// One parse in the way each pass names: the peer on the UTF-8 bytes, ours on
// UTF-16 text already in memory, or ours on the UTF-8 bytes converted into
// the reader's own block. The document is freed inside the timed part.
enum class Pass { Peer, Parse, ParseUtf8 };
constexpr const char* kPassNames[] = {"peer", "parse", "parse-utf8"};

bool ParseOnce(Pass pass, const std::string& utf8, const std::u16string& text)
{
    switch (pass) {
    case Pass::Peer: {
        pugi::xml_document doc;
        return static_cast<bool>(doc.load_buffer(utf8.data(), utf8.size(), pugi::parse_default, pugi::encoding_utf8));
    }
    case Pass::Parse: {
        CXmlReader reader;
        reader.Parse(text);
        benchmark::DoNotOptimize(reader.GetFirstNode());
        return reader.GetStop() == XmlStop::None;
    }
    case Pass::ParseUtf8: {
        CXmlReader reader;
        reader.ParseUtf8(utf8);
        benchmark::DoNotOptimize(reader.GetFirstNode());
        return reader.GetStop() == XmlStop::None;
    }
    }
    return false;
}

// One pass in this process, which has done nothing else with its heap: the
// CPU time of the thread (page faults included) and the wall time.
int RunPass(const char* name)
{
    Pass pass = Pass::Peer;
    while (std::strcmp(kPassNames[static_cast<int>(pass)], name) != 0) {
        if (pass == Pass::ParseUtf8)
            return 2;
        pass = static_cast<Pass>(static_cast<int>(pass) + 1);
    }
    const std::string& utf8 = DictionaryUtf8();
    const std::u16string text = pass == Pass::Parse ? platform::Utf8ToUtf16(utf8) : std::u16string();
    const auto wall = std::chrono::steady_clock::now();
    const std::int64_t cpu = platform::ThreadCpuNanoseconds();
    const bool ok = ParseOnce(pass, utf8, text);
    const double cpuSeconds = static_cast<double>(platform::ThreadCpuNanoseconds() - cpu) / 1e9;
    const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    std::printf("pass cpu %lf wall %lf\n", cpuSeconds, wallSeconds);
    return ok ? 0 : 1;
}

struct Spread {
    double min = 0, median = 0, max = 0;
};

Spread SpreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

// Five rounds; each round runs the peer and both of ours, every pass in a
// fresh process of this program. Ratio = peer CPU time / ours (1 = as fast).
int CompareWithPeer()
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    constexpr int kRounds = 5;
    std::vector<double> seconds[3], ratioParse, ratioUtf8;
    for (int round = 0; round < kRounds; ++round) {
        double cpu[3] = {};
        for (int pass = 0; pass < 3; ++pass) {
            FILE* child = popen(("'" + self + "' --pass " + kPassNames[pass]).c_str(), "r");
            if (!child)
                return 1;
            char line[128] = {};
            double wall = 0;
            const bool read = std::fgets(line, sizeof line, child) &&
                              std::sscanf(line, "pass cpu %lf wall %lf", &cpu[pass], &wall) == 2;
            if (pclose(child) != 0 || !read || cpu[pass] <= 0) {
                std::printf("the %s pass failed\n", kPassNames[pass]);
                return 1;
            }
            seconds[pass].push_back(cpu[pass]);
        }
        ratioParse.push_back(cpu[0] / cpu[1]);
        ratioUtf8.push_back(cpu[0] / cpu[2]);
    }
    const size_t bytes = DictionaryUtf8().size();
    for (int pass = 0; pass < 3; ++pass) {
        const Spread s = SpreadOf(seconds[pass]);
        std::printf("%-10s %.1f/%.1f/%.1f ms CPU (min/median/max), %.0f MiB/s median\n", kPassNames[pass], s.min * 1e3,
                    s.median * 1e3, s.max * 1e3, static_cast<double>(bytes) / s.median / (1 << 20));
    }
    const Spread p = SpreadOf(ratioParse), u = SpreadOf(ratioUtf8);
    std::printf("fresh processes: ratio to the peer, parse of UTF-16 text: %.2f/%.2f/%.2f (target >= 0.50)\n", p.min,
                p.median, p.max);
    std::printf("fresh processes: ratio to the peer, UTF-8 converted and parsed: %.2f/%.2f/%.2f (target >= 0.40)\n",
                u.min, u.median, u.max);
    return 0;
}

// Each iteration has a reader of its own and so blocks of its own.
void BM_XmlReaderParse(benchmark::State& state)
{
    const std::string& utf8 = DictionaryUtf8();
    const std::u16string text = platform::Utf8ToUtf16(utf8);
    for (auto _ : state) {
        if (!ParseOnce(Pass::Parse, utf8, text))
            state.SkipWithError("document not read whole");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * utf8.size()));
}
BENCHMARK(BM_XmlReaderParse)->Unit(benchmark::kMillisecond);

void BM_XmlReaderParseUtf8(benchmark::State& state)
{
    const std::string& utf8 = DictionaryUtf8();
    for (auto _ : state) {
        if (!ParseOnce(Pass::ParseUtf8, utf8, {}))
            state.SkipWithError("document not read whole");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * utf8.size()));
}
BENCHMARK(BM_XmlReaderParseUtf8)->Unit(benchmark::kMillisecond);

// What a caller pays that converts the file itself first.
void BM_XmlReaderConvertAndParse(benchmark::State& state)
{
    const std::string& utf8 = DictionaryUtf8();
    for (auto _ : state) {
        std::u16string text = platform::Utf8ToUtf16(utf8);
        CXmlReader reader;
        reader.Parse(text);
        benchmark::DoNotOptimize(reader.GetFirstNode());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * utf8.size()));
}
BENCHMARK(BM_XmlReaderConvertAndParse)->Unit(benchmark::kMillisecond);

void BM_PeerParse(benchmark::State& state)
{
    const std::string& utf8 = DictionaryUtf8();
    for (auto _ : state) {
        if (!ParseOnce(Pass::Peer, utf8, {}))
            state.SkipWithError("peer failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * utf8.size()));
}
BENCHMARK(BM_PeerParse)->Unit(benchmark::kMillisecond);

// The same dictionary written the way the language template writes it; the
// entries are prepared beforehand, as the template export has them in memory.
void BM_XmlWriterDictionary(benchmark::State& state)
{
    struct Pair {
        std::u16string src, localize;
    };
    std::vector<Pair> pairs;
    size_t estimate = 0;
    for (unsigned i = 0; estimate < kTargetBytes; ++i) {
        std::u16string src = u"レール直線&設定" + platform::Utf8ToUtf16(std::to_string(i));
        pairs.push_back({src, u"Translated text " + src});
        estimate += 90 + 2 * platform::Utf16ToUtf8(src).size();
    }
    std::u16string path;
    if (!platform::CreateTempFile(platform::TempFolder(), u"kzr_bench_xml", u".xml", path)) {
        state.SkipWithError("no temporary file");
        return;
    }
    int64_t bytes = 0;
    for (auto _ : state) {
        CXmlWriter writer;
        writer.Open(path);
        writer.BeginElement("KZRQJ_Language");
        writer.WriteStringElement("local", std::u16string_view(u"English"));
        writer.WriteStringElement("global", std::u16string_view(u"English"));
        writer.WriteIntElement("count", static_cast<int32_t>(pairs.size()));
        for (const Pair& p : pairs) {
            writer.BeginElement("dic");
            writer.WriteStringElement("src", std::u16string_view(p.src));
            writer.WriteStringElement("localize", std::u16string_view(p.localize));
            writer.EndElement();
        }
        writer.EndElement();
        writer.Close();
    }
    std::vector<uint8_t> written;
    platform::ReadWholeFile(path, written, 1u << 30);
    bytes = static_cast<int64_t>(written.size());
    platform::RemoveFile(path);
    state.counters["file_MiB"] = static_cast<double>(bytes) / (1 << 20);
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_XmlWriterDictionary)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--pass") == 0)
        return RunPass(argv[2]);
    // `--benchmarks-only` leaves out the comparison in fresh processes.
    if (argc > 1 && std::strcmp(argv[1], "--benchmarks-only") == 0) {
        argv[1] = argv[0];
        ++argv;
        --argc;
    } else if (CompareWithPeer() != 0) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
