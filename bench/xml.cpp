// XML reader and writer throughput on a language-dictionary-like document of
// 10 MiB. Figures are bytes of the UTF-8 file per second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/xml_reader.h"
#include "core/xml_writer.h"
#include "platform/paths.h"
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

void BM_XmlReaderParse(benchmark::State& state)
{
    const std::string& utf8 = DictionaryUtf8();
    const std::u16string text = platform::Utf8ToUtf16(utf8);
    for (auto _ : state) {
        CXmlReader reader;
        reader.Parse(text);
        benchmark::DoNotOptimize(reader.GetFirstNode());
        if (reader.GetStop() != XmlStop::None)
            state.SkipWithError("document not read whole");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * utf8.size()));
}
BENCHMARK(BM_XmlReaderParse)->Unit(benchmark::kMillisecond);

// What a caller pays for a file already in memory: UTF-8 to UTF-16, then parse.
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
