#pragma once
// The application log: a UTF-8 text file, one line per call, opened and
// closed for every line so that it is complete up to the last line even when
// the program ends abruptly. The program keeps one for its whole run, the
// boot log (BootLog), which the entry routine opens before anything else.
#include <cstdarg>
#include <mutex>
#include <string>
#include <string_view>

#include "core/result.h"

class CAppLog {
public:
    // Where Open puts the file.
    enum Location {
        kLocationDesktop = 1,
        kLocationAppData = 2,   // "<app data>/oteran/<name>"
        kLocationDocuments = 3, // any other value: the name is the whole path
    };
    static constexpr int kMaxLineChars = 8192; // buffer size, terminator included

    CAppLog() = default;
    CAppLog(const CAppLog&) = delete;
    CAppLog& operator=(const CAppLog&) = delete;

    // Sets the path by location and writes the start header. Without append
    // the file is created empty first and a "log start" line written. A
    // disabled log keeps no path and returns 0.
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

    mutable std::mutex mutex_;
    bool enabled_ = false;
    bool timePrefix_ = false;
    std::u16string path_;
};

// The process-wide boot log. The first call also routes the platform
// layers' diagnostic lines into it.
CAppLog& BootLog();
