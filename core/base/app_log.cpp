/*
 * Appends formatted lines to a text file, opening and closing it for each one. The print methods
 * format into a fixed buffer and hand the text to WriteLine, which adds the optional time prefix
 * and writes under m_mutex. Lines printed before the first Open are held in memory up to a limit,
 * and Open writes them after its header. The mutex is not recursive, so a method must release it
 * before calling another that locks. BootLog creates the process-wide log and sends the platform
 * layers' lines to it.
 */
#include "core/base/app_log.h"

#include <cstdio>

#include "core/base/wformat.h"
#include "platform/encoding/utf.h"
#include "platform/files/file.h"
#include "platform/files/paths.h"
#include "platform/system/clock.h"
#include "platform/system/diagnostics.h"

namespace {

// Output cut at the buffer size must not end inside a character.
void TrimPartialUtf8(std::string& text)
{
    // Steps back over at most three continuation bytes, leaving lead one past the byte that starts
    // the last character. For a text ending in E3 81 that byte is E3, which needs 3 bytes and has
    // 2, so both are removed.
    std::size_t n = text.size();
    std::size_t lead = n;
    while (lead > 0 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80 && n - lead < 3)
        --lead;
    if (lead == 0)
        return;
    const unsigned char c = static_cast<unsigned char>(text[lead - 1]);
    std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (c >= 0xC0 && n - (lead - 1) < need)
        text.resize(lead - 1);
}

// Until the boot log is open, platform lines still reach standard error; the
// log also keeps them for its file.
void BootLogSink(std::string_view line)
{
    CAppLog& log = BootLog();
    // Once Open has run with the log disabled, Print drops the line and standard error is its only
    // output.
    if (!log.IsEnabled())
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    log.Print("%.*s", static_cast<int>(line.size()), line.data());
}

} // namespace

HRESULT CAppLog::Open(const char16_t* fileName, bool enabled, int location, bool append)
{
    std::u16string name = fileName ? fileName : u"";
    std::vector<std::string> early;
    {
        // The lock ends with this block because PrintW and WriteLine below take the same mutex.
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only the first Open takes the early lines; from then on m_opened stops any more from
        // being kept.
        if (!m_opened)
            early.swap(m_earlyLines);
        m_opened = true;
        m_path.clear();
        m_enabled = enabled;
        if (!enabled)
            return S_OK;
        switch (location) {
        case kLocationDesktop:
            m_path = platform::DesktopFolder() + u"/" + name;
            break;
        case kLocationAppData:
            m_path = platform::AppDataFolder() + u"/oteran/" + name;
            break;
        case kLocationDocuments:
            m_path = platform::DocumentsFolder() + u"/" + name;
            break;
        default:
            m_path = name;
            break;
        }
        if (!append) {
            platform::File file;
            // Opening for writing empties the file and also shows whether the path can be written.
            // After a failure the path and the enabled state stay set, so later lines still try
            // the file.
            if (file.Open(m_path, "wt,ccs=UTF-8") != 0 || !file.Close()) {
                for (const std::string& line : early)
                    std::fprintf(stderr, "%s\n", line.c_str());
                return E_FAIL;
            }
        }
    }
    if (!append)
        PrintW(u"log start [%s]", name.c_str());

    platform::SystemTime now;
    if (platform::GetLocalTime(now)) {
        PrintW(u"start time : %d/%d/%d %d:%d:%d", now.year, now.month, now.day, now.hour, now.minute, now.second);
        PrintW(u"module name : [%s]", platform::ProgramFilePath().c_str());
        PrintW(u"appdata : [%s]", platform::AppDataFolder().c_str());
        PrintW(u"64bit App");
        PrintW(u"--------------------------------");
    }
    for (const std::string& line : early) {
        // These lines are already formatted, so they bypass Print, which would read a '%' in them
        // as a format. With the time prefix on, they carry the time of this write, not of their
        // own call.
        if (WriteLine(std::string_view(line)) != S_OK)
            std::fprintf(stderr, "%s\n", line.c_str());
    }
    return S_OK;
}

HRESULT CAppLog::PrintW(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    HRESULT hr = VPrintW(format, args);
    va_end(args);
    return hr;
}

HRESULT CAppLog::VPrintW(const char16_t* format, va_list args)
{
    // A shortcut that saves the formatting; WriteLine decides again under its own lock, since the
    // state may change in between.
    if (!TakesLines())
        return S_OK;
    char16_t buffer[kMaxLineChars];
    // A format that fails gives an empty line instead of an unset buffer.
    if (VFormatWBuf(buffer, kMaxLineChars, format ? format : u"", args) < 0)
        buffer[0] = 0;
    std::u16string_view text(buffer);
    // A cut between the halves of a surrogate pair drops the lone half.
    if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF)
        text.remove_suffix(1);
    return WriteLine(text);
}

HRESULT CAppLog::Print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    HRESULT hr = VPrint(format, args);
    va_end(args);
    return hr;
}

HRESULT CAppLog::VPrint(const char* format, va_list args)
{
    if (!TakesLines())
        return S_OK;
    char buffer[kMaxLineChars];
    int n = std::vsnprintf(buffer, sizeof buffer, format ? format : "", args);
    if (n < 0)
        buffer[0] = 0;
    std::string text(buffer);
    // vsnprintf returns the full length wanted: 8191 bytes just fit, while 8192 or more means the
    // text was cut, perhaps inside a character.
    if (n >= kMaxLineChars)
        TrimPartialUtf8(text);
    return WriteLine(std::string_view(text));
}

void CAppLog::SetTimePrefix(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_timePrefix = on;
}

bool CAppLog::TakesLines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Before the first Open there is no path yet, so a line is accepted as long as there is room
    // to keep it.
    return (m_enabled && !m_path.empty()) || (!m_opened && m_earlyLines.size() < kMaxEarlyLines);
}

bool CAppLog::IsEnabled() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_enabled && !m_path.empty();
}

std::u16string CAppLog::GetPath() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_path;
}

std::string CAppLog::LinePrefix() const
{
    platform::SystemTime now;
    // Reads m_timePrefix without locking, so the caller must hold m_mutex, as both WriteLine
    // overloads do. A failing clock costs the line its prefix, not its text.
    if (!m_timePrefix || !platform::GetLocalTime(now))
        return {};
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "%04d/%02d/%02d | %02d:%02d:%02d | ", now.year, now.month, now.day, now.hour,
                  now.minute, now.second);
    return prefix;
}

// Wide lines go through the UTF-8 text mode, narrow ones through the plain
// text mode with their bytes unchanged; both end with CR LF in the file.
void CAppLog::KeepEarlyLine(std::string line)
{
    // Called with m_mutex held. When the list is full the newest line is dropped and the oldest
    // stay.
    if (!m_opened && m_earlyLines.size() < kMaxEarlyLines)
        m_earlyLines.push_back(std::move(line));
}

HRESULT CAppLog::WriteLine(std::u16string_view text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_enabled || m_path.empty()) {
        KeepEarlyLine(platform::Utf16ToUtf8(text));
        return S_OK;
    }
    const std::u16string line = platform::Utf8ToUtf16(LinePrefix()) + std::u16string(text) + u"\n";
    platform::File file;
    if (file.Open(m_path, "at,ccs=UTF-8") != 0)
        return E_FAIL;
    const bool written = file.WriteText(line);
    // Close comes first in the condition so that the file is closed even after a failed write;
    // either failure gives E_FAIL.
    return file.Close() && written ? S_OK : E_FAIL;
}

HRESULT CAppLog::WriteLine(std::string_view text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_enabled || m_path.empty()) {
        KeepEarlyLine(std::string(text));
        return S_OK;
    }
    const std::string line = LinePrefix() + std::string(text) + "\n";
    platform::File file;
    if (file.Open(m_path, "at") != 0)
        return E_FAIL;
    const bool written = file.Write(line.data(), line.size()) == line.size();
    return file.Close() && written ? S_OK : E_FAIL;
}

CAppLog& BootLog()
{
    // The static initializer runs once even when several threads make the first call, so the sink
    // is installed a single time.
    static CAppLog* log = [] {
        auto* created = new CAppLog; // lives until the process ends, used by late shutdown lines
        platform::SetDiagnosticSink(&BootLogSink);
        return created;
    }();
    return *log;
}
