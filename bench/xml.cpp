// XML reader and writer throughput on two documents of 10 MiB: a
// language dictionary (short elements, no attributes) and a catalogue
// (attributes on every element, element text with entities and non-ASCII
// words, about 190,000 elements). Figures are bytes of the UTF-8 file per
// second. The reader is compared with pugixml (the benchmark's peer only):
// first warm in this process, the rounds of the two sides interleaved, each
// document read by a new reader (and a new peer document) and its tree
// walked; then each pass in a fresh process (`--pass NAME DOC` runs one such
// pass and ends).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <pugixml.hpp>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/fresh_process.h"
#include "core/text/xml_reader.h"
#include "core/text/xml_writer.h"
#include "platform/encoding/utf.h"
#include "platform/files/paths.h"
#include "platform/system/thread_cpu_time.h"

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

// A catalogue of about 10 MiB: every element carries attributes, quoted
// either way; element texts mix Japanese words, numbers and entities.
const std::string& CatalogueUtf8()
{
    static const std::string text = [] {
        std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                        "<catalogue version=\"3\" lang=\"ja\" maker='0xF0000001'>\r\n";
        static const char* kNames[] = {"直線レール", "曲線レール", "ポイント", "信号機",
                                       "駅舎",       "踏切",       "鉄橋",     "車庫"};
        static const char* kKinds[] = {"rail", "curve", "point", "signal", "station", "crossing", "bridge", "depot"};
        static const char* kNotes[] = {"単線 &amp; 複線", "&lt;新製品&gt;", "夜間照明つき", "R=&quot;541&quot;"};
        for (unsigned i = 0; s.size() < kTargetBytes; ++i) {
            const std::string n = std::to_string(i);
            const unsigned k = i % 8;
            s += "\t<part id=\"" + n + "\" kind=\"" + kKinds[k] + "\" maker='0xF00000" + std::to_string(10 + k) +
                 "'>\r\n";
            s += "\t\t<name lang=\"ja\" short='" + std::to_string(k) + "'>" + kNames[k] + " " + n + "号</name>\r\n";
            s += "\t\t<size w=\"" + std::to_string(62 + i % 500) + ".5\" d=\"30\" h='12'>幅 &lt; 300 mm</size>\r\n";
            s += "\t\t<price currency=\"JPY\" tax=\"10\">" + std::to_string(800 + i % 4000) +
                 " 円 &amp; 税</price>\r\n";
            s += "\t\t<note by=\"shop\" rank='" + std::to_string(i % 5) + "'>" + kNotes[i % 4] + "</note>\r\n";
            s += "\t</part>\r\n";
        }
        s += "</catalogue>\r\n";
        return s;
    }();
    return text;
}

enum class Doc { Dictionary, Catalogue };
constexpr const char* kDocNames[] = {"dictionary", "catalogue"};

const std::string& DocumentUtf8(Doc doc)
{
    return doc == Doc::Dictionary ? DictionaryUtf8() : CatalogueUtf8();
}

// What a caller does with the tree once it is read, the same on both sides:
// every element's name, text and attributes looked at once.
struct WalkSum {
    size_t elements = 0, attributes = 0, units = 0;
};

WalkSum WalkOurs(const XmlNode* node)
{
    WalkSum sum;
    while (node) {
        ++sum.elements;
        sum.units += node->name.size() + node->text.size() + (node->text.empty() ? 0 : node->text[0]);
        for (const XmlAttribute& a : node->attributes) {
            ++sum.attributes;
            sum.units += a.name.size() + a.value.size() + a.value[0];
        }
        if (node->firstChild) {
            node = node->firstChild;
            continue;
        }
        while (node && !node->next)
            node = node->parent;
        if (node)
            node = node->next;
    }
    return sum;
}

WalkSum WalkPeer(const pugi::xml_document& doc)
{
    WalkSum sum;
    pugi::xml_node node = doc.first_child();
    while (node) {
        if (node.type() == pugi::node_element) {
            ++sum.elements;
            sum.units += std::strlen(node.name());
            // The element's text is its first child of character data.
            const pugi::xml_node text = node.first_child();
            if (text.type() == pugi::node_pcdata)
                sum.units += std::strlen(text.value()) + static_cast<unsigned char>(text.value()[0]);
            for (const pugi::xml_attribute a : node.attributes()) {
                ++sum.attributes;
                sum.units += std::strlen(a.name()) + std::strlen(a.value()) + static_cast<unsigned char>(a.value()[0]);
            }
        }
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node && !node.next_sibling())
            node = node.parent();
        if (node)
            node = node.next_sibling();
    }
    return sum;
}

// One parse and walk in the way each pass names: the peer on the UTF-8
// bytes, ours on UTF-16 text already in memory, or ours on the UTF-8 bytes
// converted into the reader's own block. The document is freed inside the
// timed part. Returns the elements seen, 0 when the document was not read
// whole.
enum class Pass { Peer, Parse, ParseUtf8 };
constexpr const char* kPassNames[] = {"peer", "parse", "parse-utf8"};

size_t ParseOnce(Pass pass, const std::string& utf8, const std::u16string& text)
{
    switch (pass) {
    case Pass::Peer: {
        pugi::xml_document doc;
        if (!doc.load_buffer(utf8.data(), utf8.size(), pugi::parse_default, pugi::encoding_utf8))
            return 0;
        const WalkSum sum = WalkPeer(doc);
        benchmark::DoNotOptimize(sum.units);
        return sum.elements;
    }
    case Pass::Parse:
    case Pass::ParseUtf8: {
        CXmlReader reader;
        if (pass == Pass::Parse)
            reader.Parse(text);
        else
            reader.ParseUtf8(utf8);
        if (reader.GetStop() != XmlStop::None)
            return 0;
        const WalkSum sum = WalkOurs(reader.GetFirstNode());
        benchmark::DoNotOptimize(sum.units);
        return sum.elements;
    }
    }
    return 0;
}

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// One pass in this process, which has done nothing else with its heap: the
// CPU time of the thread (page faults included) and the wall time.
int RunPass(const char* name, const char* docName)
{
    Pass pass = Pass::Peer;
    while (std::strcmp(kPassNames[static_cast<int>(pass)], name) != 0) {
        if (pass == Pass::ParseUtf8)
            return 2;
        pass = static_cast<Pass>(static_cast<int>(pass) + 1);
    }
    const Doc doc = std::strcmp(docName, kDocNames[1]) == 0 ? Doc::Catalogue : Doc::Dictionary;
    const std::string& utf8 = DocumentUtf8(doc);
    const std::u16string text = pass == Pass::Parse ? platform::Utf8ToUtf16(utf8) : std::u16string();
    const auto wall = std::chrono::steady_clock::now();
    const std::int64_t cpu = platform::ThreadCpuNanoseconds();
    const bool ok = ParseOnce(pass, utf8, text) > 0;
    const double cpuSeconds = static_cast<double>(platform::ThreadCpuNanoseconds() - cpu) / 1e9;
    const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    std::printf("pass cpu %lf wall %lf\n", cpuSeconds, wallSeconds);
    return ok ? 0 : 1;
}

using kzr_bench::PrintLoad;
using kzr_bench::Spread;
using kzr_bench::SpreadOf;

// Warm, in this process: each round parses and walks the document with the
// peer and both of ours, a few times each, one after the other, so a noisy
// spell of the machine falls on all of them. Ratio = peer CPU time / ours
// (1 = as fast, above 1 faster).
bool CompareWarm(Doc doc)
{
    constexpr int kRounds = 9, kPerRound = 4;
    const std::string& utf8 = DocumentUtf8(doc);
    const std::u16string text = platform::Utf8ToUtf16(utf8);
    std::vector<double> cpu[3], wall[3], ratioParse, ratioUtf8;
    size_t elements[3] = {};
    // One untimed round first, so every side starts warm.
    for (int round = -1; round < kRounds; ++round) {
        double roundCpu[3] = {};
        for (int pass = 0; pass < 3; ++pass) {
            const auto wallStart = std::chrono::steady_clock::now();
            const double cpuStart = ProcessCpuSeconds();
            for (int k = 0; k < kPerRound; ++k)
                elements[pass] = ParseOnce(static_cast<Pass>(pass), utf8, text);
            roundCpu[pass] = (ProcessCpuSeconds() - cpuStart) / kPerRound;
            const double roundWall =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count() / kPerRound;
            if (elements[pass] == 0) {
                std::printf("%s: the %s pass did not read the document whole\n", kDocNames[int(doc)], kPassNames[pass]);
                return false;
            }
            if (round >= 0) {
                cpu[pass].push_back(roundCpu[pass]);
                wall[pass].push_back(roundWall);
            }
        }
        if (round >= 0) {
            ratioParse.push_back(roundCpu[0] / roundCpu[1]);
            ratioUtf8.push_back(roundCpu[0] / roundCpu[2]);
        }
    }
    std::printf("%s: %.1f MiB, %zu elements (peer counts %zu)\n", kDocNames[int(doc)],
                static_cast<double>(utf8.size()) / (1 << 20), elements[1], elements[0]);
    for (int pass = 0; pass < 3; ++pass) {
        const Spread c = SpreadOf(cpu[pass]), w = SpreadOf(wall[pass]);
        std::printf("  warm %-10s CPU %.2f/%.2f/%.2f ms, wall %.2f/%.2f/%.2f ms (min/median/max)\n", kPassNames[pass],
                    c.min * 1e3, c.median * 1e3, c.max * 1e3, w.min * 1e3, w.median * 1e3, w.max * 1e3);
    }
    const Spread p = SpreadOf(ratioParse), u = SpreadOf(ratioUtf8);
    std::printf("  warm ratio to the peer, parse of UTF-16 text:     %.2f/%.2f/%.2f (target >= 0.60)\n", p.min,
                p.median, p.max);
    std::printf("  warm ratio to the peer, UTF-8 converted + parsed: %.2f/%.2f/%.2f (target >= 0.50)\n", u.min,
                u.median, u.max);
    return true;
}

// Five rounds; each round runs the peer and both of ours, every pass in a
// fresh process of this program. Ratio = peer CPU time / ours (1 = as fast).
int CompareInFreshProcesses(Doc doc)
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    constexpr int kRounds = 5;
    std::vector<double> seconds[3], ratioParse, ratioUtf8;
    for (int round = 0; round < kRounds; ++round) {
        double cpu[3] = {};
        for (int pass = 0; pass < 3; ++pass) {
            FILE* child = popen(("'" + self + "' --pass " + kPassNames[pass] + " " + kDocNames[int(doc)]).c_str(), "r");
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
    const size_t bytes = DocumentUtf8(doc).size();
    std::printf("%s in fresh processes:\n", kDocNames[int(doc)]);
    for (int pass = 0; pass < 3; ++pass) {
        const Spread s = SpreadOf(seconds[pass]);
        std::printf("  fresh %-10s %.1f/%.1f/%.1f ms CPU (min/median/max), %.0f MiB/s median\n", kPassNames[pass],
                    s.min * 1e3, s.median * 1e3, s.max * 1e3, static_cast<double>(bytes) / s.median / (1 << 20));
    }
    const Spread p = SpreadOf(ratioParse), u = SpreadOf(ratioUtf8);
    std::printf("  fresh ratio to the peer, parse of UTF-16 text:     %.2f/%.2f/%.2f (target >= 0.50)\n", p.min,
                p.median, p.max);
    std::printf("  fresh ratio to the peer, UTF-8 converted + parsed: %.2f/%.2f/%.2f (target >= 0.40)\n", u.min,
                u.median, u.max);
    return 0;
}

int CompareWithPeer()
{
    PrintLoad();
    // Both documents are made before anything is timed.
    DictionaryUtf8();
    CatalogueUtf8();
    // The fresh processes first: this process's heap settings below are
    // for the warm rounds only.
    for (Doc doc : {Doc::Dictionary, Doc::Catalogue}) {
        if (CompareInFreshProcesses(doc) != 0)
            return 1;
    }
    // Warm means the peer's memory too: its document's pages come from the
    // heap, which would otherwise hand the larger ones back to the system
    // after every document and take them anew (a fresh page costs a fault,
    // which on some virtual machines takes longer than the parse of it).
    // Kept in the heap, the peer reads at its best. Our reader keeps its own
    // blocks and does not depend on these settings.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    for (Doc doc : {Doc::Dictionary, Doc::Catalogue}) {
        if (!CompareWarm(doc))
            return 1;
    }
    PrintLoad();
    return 0;
}

// Each iteration has a reader of its own; argument 0 is the dictionary, 1
// the catalogue.
void BM_XmlReaderParse(benchmark::State& state)
{
    const std::string& utf8 = DocumentUtf8(static_cast<Doc>(state.range(0)));
    const std::u16string text = platform::Utf8ToUtf16(utf8);
    for (auto _ : state) {
        if (!ParseOnce(Pass::Parse, utf8, text))
            state.SkipWithError("document not read whole");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * utf8.size()));
}
BENCHMARK(BM_XmlReaderParse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_XmlReaderParseUtf8(benchmark::State& state)
{
    const std::string& utf8 = DocumentUtf8(static_cast<Doc>(state.range(0)));
    for (auto _ : state) {
        if (!ParseOnce(Pass::ParseUtf8, utf8, {}))
            state.SkipWithError("document not read whole");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * utf8.size()));
}
BENCHMARK(BM_XmlReaderParseUtf8)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// What a caller pays that converts the file itself first.
void BM_XmlReaderConvertAndParse(benchmark::State& state)
{
    const std::string& utf8 = DocumentUtf8(static_cast<Doc>(state.range(0)));
    for (auto _ : state) {
        std::u16string text = platform::Utf8ToUtf16(utf8);
        CXmlReader reader;
        reader.Parse(text);
        benchmark::DoNotOptimize(WalkOurs(reader.GetFirstNode()).units);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * utf8.size()));
}
BENCHMARK(BM_XmlReaderConvertAndParse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PeerParse(benchmark::State& state)
{
    const std::string& utf8 = DocumentUtf8(static_cast<Doc>(state.range(0)));
    for (auto _ : state) {
        if (!ParseOnce(Pass::Peer, utf8, {}))
            state.SkipWithError("peer failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * utf8.size()));
}
BENCHMARK(BM_PeerParse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
    if (argc == 4 && std::strcmp(argv[1], "--pass") == 0)
        return RunPass(argv[2], argv[3]);
    // `--benchmarks-only` leaves out the comparisons with the peer.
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
