#pragma once
// The application log: a UTF-8 text file, one line per call, opened and
// closed for every line so that it is complete up to the last line even when
// the program ends abruptly. The program keeps one for its whole run, the
// boot log (BootLog), which the entry routine opens before anything else.
#include <cstdarg>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"

class CAppLog {
public:
    // Where Open puts the file.
    enum Location {
        kLocationDesktop = 1,
        kLocationAppData = 2,   // "<app data>/oteran/<name>"
        kLocationDocuments = 3, // any other value: the name is the whole path
    };
    static constexpr int kMaxLineChars = 8192; // buffer size, terminator included
    static constexpr std::size_t kMaxEarlyLines = 256;

    CAppLog() = default;
    CAppLog(const CAppLog&) = delete;
    CAppLog& operator=(const CAppLog&) = delete;

    // Sets the path by location and writes the start header. Without append
    // the file is created empty first and a "log start" line written. A
    // disabled log keeps no path and returns 0.
    // Lines printed before the first Open are kept (up to kMaxEarlyLines)
    // and written after the header; when the file cannot be written they go
    // to standard error instead, and a disabled log drops them.
    HRESULT Open(const char16_t* fileName, bool enabled, int location, bool append);

    // One line from a UTF-16 printf format (see core/wformat.h), cut to 8191
    // characters. 0, or E_FAIL when the file cannot be written; 0 and
    // nothing written when the log is off or has no path.
    HRESULT PrintW(const char16_t* format, ...);
    HRESULT VPrintW(const char16_t* format, va_list args);
    // The same from a narrow format; the bytes (ASCII or UTF-8) are written
    // as they are, cut to 8191 bytes.
    HRESULT Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    HRESULT VPrint(const char* format, va_list args);

    // With the prefix on, every line starts "YYYY/MM/DD | hh:mm:ss | " in
    // local time.
    void SetTimePrefix(bool on);

    bool IsEnabled() const;
    std::u16string GetPath() const;

private:
    // One line, with the time prefix when it is on.
    HRESULT WriteLine(std::u16string_view text);
    HRESULT WriteLine(std::string_view text);
    std::string LinePrefix() const;

    // True when a line would be written or kept.
    bool TakesLines() const;
    // Keeps a line printed before the first Open; the mutex is held.
    void KeepEarlyLine(std::string line);

    mutable std::mutex m_mutex;
    bool m_opened = false;
    std::vector<std::string> m_earlyLines; // UTF-8, kept until the first Open
    bool m_enabled = false;
    bool m_timePrefix = false;
    std::u16string m_path;
};

// The process-wide boot log. The first call also routes the platform
// layers' diagnostic lines into it.
CAppLog& BootLog();
