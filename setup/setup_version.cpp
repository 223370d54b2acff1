// The setup launcher's version rules.
#include "setup/setup_version.h"

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/app_log.h"
#include "core/io/version_info.h"
#include "platform/encoding/utf.h"
#include "platform/files/paths.h"

namespace {

constexpr std::uint64_t kMaxInstJsonBytes = 64 * 1024;

// One "%d": blanks, an optional sign, digits; false when no digit comes.
bool ReadDecimal(const std::u16string& text, std::size_t& at, std::uint32_t& value)
{
    while (at < text.size() && (text[at] == u' ' || text[at] == u'\t' || text[at] == u'\n' || text[at] == u'\r'))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == u'-' || text[at] == u'+'))
        negative = text[at++] == u'-';
    if (at >= text.size() || text[at] < u'0' || text[at] > u'9')
        return false;
    std::uint32_t v = 0;
    // There is no overflow check: the value wraps at 32 bits, so 4294967296 reads as 0.
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at)
        v = v * 10u + static_cast<std::uint32_t>(text[at] - u'0');
    // A negative part becomes a very large one: "-1" is kept as 4294967295 and compares above
    // ordinary numbers.
    value = negative ? 0u - v : v;
    return true;
}

} // namespace

SetupVersion ParseSetupVersion(const std::u16string& text)
{
    SetupVersion version;
    // Chosen once for the whole text, so mixed separators end the reading: "6.1,0,500" gives 6, 1,
    // 0, 0.
    const char16_t separator = text.find(u'.') != std::u16string::npos ? u'.' : u',';
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        if (!ReadDecimal(text, at, version.part[i]))
            break;
        if (i < 3) {
            if (at >= text.size() || text[at] != separator)
                break;
            ++at;
        }
    }
    return version;
}

std::u16string ReadRequiredVersion(const std::u16string& folder, CAppLog* log)
{
    const std::u16string path = folder + u"inst.json";
    std::vector<std::uint8_t> bytes;
    const platform::ReadFileResult read = platform::ReadWholeFile(path, bytes, kMaxInstJsonBytes);
    // A medium without the file is a normal case and leaves no log line, unlike the failures
    // below.
    if (read == platform::ReadFileResult::CannotOpen)
        return kDefaultRequiredVersion;
    const auto keepDefault = [&](const char16_t* why) {
        if (log)
            log->PrintW(u"inst.json %s: the required version stays %s", why, kDefaultRequiredVersion);
        return std::u16string(kDefaultRequiredVersion);
    };
    if (read != platform::ReadFileResult::Ok)
        return keepDefault(u"cannot be read");
    // The last argument turns exceptions off; bad input comes back as a discarded value instead.
    const nlohmann::json root = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (root.is_discarded())
        return keepDefault(u"is not JSON");
    if (!root.is_string())
        return keepDefault(u"holds no version text");
    // The text is not checked here; ParseSetupVersion later takes as many parts as it can read.
    return platform::Utf8ToUtf16(root.get<std::string>());
}

HRESULT CheckInstalledVersion(const std::u16string& programFile, const std::u16string& required)
{
    CVersionInfo info;
    if (info.Load(programFile.c_str()) != 0)
        return 0;
    const char16_t* installed = info.GetString(u"ProductVersion", 1200, 1041, nullptr);
    if (!installed)
        return 0;
    const SetupVersion have = ParseSetupVersion(installed);
    const SetupVersion want = ParseSetupVersion(required);
    const bool older = std::lexicographical_compare(have.part, have.part + 4, want.part, want.part + 4);
    return older ? 0 : E_FAIL;
}
