// The plain-text settings file a user edits, and the reads that prefer it
// to the settings store.
#include "core/app/user_settings_file.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/app/app_settings.h"
#include "core/io/registry_settings.h"
#include "platform/encoding/utf.h"
#include "platform/files/paths.h"

namespace {

// The "64 KiB" in the problem text of ReadUserSettingsFile is written out separately, so the two
// change together.
constexpr std::uint64_t kMaxFileBytes = 64 * 1024;

// A count above the number of names would leave an empty name at the end, and a line such as "= x"
// would then pass as a known setting.
constexpr std::array<std::string_view, 13> kFileSettings = {
    "NetServiceListUrl", "NetPackageFallbackUrl",
    "NetUpdateBaseUrl",  "NetCloudUrl",
    "NetAllowedHosts",   "NetCaFile",
    "NetProxy",          "NetProductPageUrl",
    "NetManualPageUrl",  "NetScriptManualPageUrl",
    "NetShopPageUrl",    "NetCloudAccountPage",
    "ScriptTimeLimit",
};

bool IsBlank(char c)
{
    // Lines are split at '\n' alone, so the '\r' of a CR LF ending is still there and goes as a
    // blank.
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The line without its comment: from a '#' at its start or after a blank
// ("https://host/page#part" keeps its '#').
std::string_view WithoutComment(std::string_view line)
{
    // "NetProxy = a#b # c" is cut to "NetProxy = a#b ", as only the second '#' follows a blank.
    // Testing i == 0 first keeps line[i - 1] inside the text.
    for (std::size_t i = 0; i < line.size(); ++i)
        if (line[i] == '#' && (i == 0 || IsBlank(line[i - 1])))
            return line.substr(0, i);
    return line;
}

} // namespace

std::u16string UserSettingsFilePath()
{
    return platform::ConfigFolder() + u"/oteran/kzrqj.conf";
}

bool IsUserFileSetting(std::string_view name)
{
    return std::find(kFileSettings.begin(), kFileSettings.end(), name) != kFileSettings.end();
}

UserSettingsFile ParseUserSettings(std::string_view text)
{
    UserSettingsFile file;
    // A byte order mark left in place would join the first key and make it unknown.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    int number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // On a last line without '\n', end + 1 would wrap to 0 and the same text would be parsed
        // forever.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        line = Trim(WithoutComment(line));
        if (line.empty())
            continue;
        const std::size_t equals = line.find('=');
        const std::string where = "line " + std::to_string(number) + ": ";
        if (equals == std::string_view::npos) {
            file.problems.push_back(where + "no '=' in \"" + std::string(line) + "\"");
            continue;
        }
        const std::string_view key = Trim(line.substr(0, equals));
        const std::string_view value = Trim(line.substr(equals + 1));
        if (!IsUserFileSetting(key)) {
            file.problems.push_back(where + "unknown setting " + std::string(key));
            continue;
        }
        // "NetProxy =" stores an empty value, which still counts as set and hides the one in the
        // settings store.
        file.values[std::string(key)] = std::string(value);
    }
    return file;
}

UserSettingsFile ReadUserSettingsFile()
{
    const std::u16string path = UserSettingsFilePath();
    if (!platform::PathExists(path))
        return {};
    std::vector<std::uint8_t> bytes;
    const platform::ReadFileResult result = platform::ReadWholeFile(path, bytes, kMaxFileBytes);
    if (result != platform::ReadFileResult::Ok) {
        UserSettingsFile file;
        file.problems.push_back(result == platform::ReadFileResult::TooLarge ? "larger than 64 KiB: not read"
                                                                             : "cannot be read");
        return file;
    }
    return ParseUserSettings(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::u16string ReadUserSettingText(const char16_t* name)
{
    const UserSettingsFile file = ReadUserSettingsFile();
    // The problems found are not reported from here; a name outside kFileSettings is never in
    // values and so comes from the store.
    const auto found = file.values.find(platform::Utf16ToUtf8(name));
    if (found != file.values.end())
        return platform::Utf8ToUtf16(found->second);
    return RegReadWString(kAppSettingsSubKey, name, u"");
}
