/*
 * Extracts version strings from a program file by scanning its raw bytes for a marker and parsing
 * the text lines behind it. For the running program no file is read: the array compiled in here is
 * parsed directly. The strings stay in block order in one list, which lookups search first for the
 * exact language and code page, then through fixed lists. The encoder writes the format that the
 * parser reads, so the two must change together.
 */
#include "core/io/version_info.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string_view>

#include "core/io/file_paths.h"
#include "kzr_version.h"
#include "platform/encoding/utf.h"
#include "platform/files/paths.h"

namespace {

// The block starts with this marker, then one line per string:
// "<language><code page> <name>=<value>\n" (8 lower-case hex digits, UTF-8)
// and ends with a NUL. The marker is spelt here once, inside the block, and
// put together at run time for the search, so that a program file holds it
// only where its own block is.
#define KZR_VERSION_MARKER_TAIL "VERSIONBLOCK\x01"
#define KZR_VERSION_LINE(name, value) "041104b0 " name "=" value "\n"

// Escapes are resolved before adjacent literals join, so the \x01 that ends the marker does not
// swallow the digits 041104b0 after it. The literal's own final NUL ends the block.
__attribute__((used))
const char kOwnBlock[] = "\x01KZR" KZR_VERSION_MARKER_TAIL KZR_VERSION_LINE("CompanyName", "O.TERAN")
    KZR_VERSION_LINE("FileVersion", KZR_VERSION_STRING) KZR_VERSION_LINE("ProductName", "KZRQJ")
        KZR_VERSION_LINE("ProductVersion", KZR_VERSION_STRING)
            KZR_VERSION_LINE("LegalCopyright", "Copyright (C) O.TERAN");

std::string Marker()
{
    return std::string("\x01KZR") + KZR_VERSION_MARKER_TAIL;
}

// Bounds the search for a block's NUL, so that a stray marker does not scan the rest of a large
// file. The lines and their NUL must fit in it together.
constexpr std::size_t kMaxBlock = 16384;

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The lines after the marker, up to the NUL. False for anything malformed.
bool ParseBlock(std::string_view body, std::vector<CVersionInfo::VersionString>& strings)
{
    strings.clear();
    while (!body.empty()) {
        const std::size_t end = body.find('\n');
        if (end == std::string_view::npos)
            return false;
        const std::string_view line = body.substr(0, end);
        body.remove_prefix(end + 1);
        const std::size_t eq = line.find('=');
        // The size test comes first because line[8] relies on it. The name starts at index 9, so
        // an equals sign before index 10 would leave it empty; "041104b0 A=" passes with eq at 10
        // and gives an empty value.
        if (line.size() < 10 || line[8] != ' ' || eq == std::string_view::npos || eq < 10)
            return false;
        std::uint32_t id = 0;
        for (int i = 0; i < 8; ++i) {
            const int d = HexDigit(line[i]);
            if (d < 0)
                return false;
            id = (id << 4) | static_cast<std::uint32_t>(d);
        }
        CVersionInfo::VersionString s;
        s.language = static_cast<std::uint16_t>(id >> 16);
        s.codePage = static_cast<std::uint16_t>(id & 0xFFFF);
        s.name = platform::Utf8ToUtf16(line.substr(9, eq - 9));
        s.value = platform::Utf8ToUtf16(line.substr(eq + 1));
        strings.push_back(std::move(s));
    }
    return !strings.empty();
}

// Finds the first well-formed block in the file's bytes.
bool FindBlock(const std::uint8_t* data, std::size_t size, std::vector<CVersionInfo::VersionString>& strings)
{
    const std::string marker = Marker();
    // The searcher keeps iterators into marker, which must outlive it.
    const std::boyer_moore_horspool_searcher searcher(marker.begin(), marker.end());
    const char* begin = reinterpret_cast<const char*>(data);
    const char* end = begin + size;
    for (const char* pos = begin;;) {
        pos = std::search(pos, end, searcher);
        if (pos == end)
            return false;
        // After a rejected candidate the search resumes just behind its marker, not behind the
        // window, so a real block close after a stray marker is still found.
        pos += marker.size();
        const std::string_view window(pos, std::min<std::size_t>(kMaxBlock, static_cast<std::size_t>(end - pos)));
        const std::size_t nul = window.find('\0');
        if (nul != std::string_view::npos && ParseBlock(window.substr(0, nul), strings))
            return true;
    }
}

// The code pages and languages that the version-resource format defines,
// in the order they are tried.
constexpr std::uint16_t kCodePages[] = {0x0000, 0x03A4, 0x03B5, 0x03B6, 0x04B0, 0x04E2,
                                        0x04E3, 0x04E4, 0x04E5, 0x04E6, 0x04E7, 0x04E8};
constexpr std::uint16_t kExtraLanguages[] = {0x0804, 0x0807, 0x0809, 0x080A, 0x080C, 0x0810,
                                             0x0813, 0x0814, 0x0816, 0x081A, 0x0C0C, 0x100C};

} // namespace

HRESULT CVersionInfo::Load(const char16_t* path)
{
    m_strings.clear();
    m_path.clear();
    const std::u16string own = platform::ProgramFilePath();
    const std::u16string file = path ? std::u16string(path) : own;
    std::vector<VersionString> found;
    // This compares the text exactly: another spelling of the program's own path takes the file
    // scan instead.
    if (file == own) {
        ParseBlock(std::string_view(kOwnBlock + Marker().size()), found);
    } else {
        std::uint32_t size = 0;
        const auto data = LoadFileBuffer(file.c_str(), size);
        if (!data || !FindBlock(data.get(), size, found))
            return E_FAIL;
    }
    m_strings = std::move(found);
    m_path = file;
    return S_OK;
}

const CVersionInfo::VersionString* CVersionInfo::Find(const char16_t* name, std::uint16_t codePage,
                                                      std::uint16_t language) const
{
    for (const VersionString& s : m_strings)
        if (s.codePage == codePage && s.language == language && s.name == name)
            return &s;
    return nullptr;
}

const char16_t* CVersionInfo::GetString(const char16_t* name, std::uint16_t codePage, std::uint16_t language,
                                        std::uint32_t* length) const
{
    if (length)
        *length = 0;
    if (!name)
        return nullptr;
    const VersionString* s = Find(name, codePage, language);
    // Code page outranks language: all listed languages are tried under one code page before the
    // next. With only language 0x0411 and code page 0x04B0 stored, a request for 0x0409 and 0x04E4
    // passes the first four code pages and matches at the fifth. An exact match skips these
    // lookups and leaves at the first break.
    for (std::uint16_t cp : kCodePages) {
        for (std::uint16_t lang = 0x0401; !s && lang <= 0x0421; ++lang)
            s = Find(name, cp, lang);
        for (std::uint16_t lang : kExtraLanguages)
            if (!s)
                s = Find(name, cp, lang);
        if (s)
            break;
    }
    if (!s)
        return nullptr;
    if (length)
        *length = static_cast<std::uint32_t>(s->value.size());
    return s->value.c_str();
}

std::vector<std::uint32_t> CVersionInfo::GetTranslations() const
{
    std::vector<std::uint32_t> pairs;
    for (const VersionString& s : m_strings) {
        const std::uint32_t pair = (static_cast<std::uint32_t>(s.language) << 16) | s.codePage;
        // Pairs keep the order of first appearance; the five strings of kOwnBlock give the single
        // pair 0x041104B0.
        if (std::find(pairs.begin(), pairs.end(), pair) == pairs.end())
            pairs.push_back(pair);
    }
    return pairs;
}

// Nothing is escaped: a name must be non-empty and without an equals sign, and neither name nor
// value may hold a newline or NUL, or the block is rejected or misread. Load does not accept the
// block of an empty list.
std::string CVersionInfo::EncodeBlock(const std::vector<VersionString>& strings)
{
    std::string block = Marker();
    for (const VersionString& s : strings) {
        char id[16];
        std::snprintf(id, sizeof id, "%04x%04x ", s.language, s.codePage);
        block += id + platform::Utf16ToUtf8(s.name) + "=" + platform::Utf16ToUtf8(s.value) + "\n";
    }
    block.push_back('\0');
    return block;
}
