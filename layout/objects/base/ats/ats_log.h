#pragma once
// ATSLog: a layout's trace of executed event commands and ATS messages,
// written while its switch is on, oldest entry first, at most a maximum
// number of entries (the oldest go first). Times are milliseconds of the
// viewer clock; callers pass the clock in seconds.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct ATSParamToken;
struct ATSRunCommand;

struct ATSLogEntry {
    double logTime = 0.0;
    std::int32_t atsId = 0;
    std::int32_t targetId = 0;
    double entryTime = 0.0;
    double execTime = 0.0;
    std::string targetName;
    std::string command;
    std::string params;
    std::string status;
};

class ATSLog {
public:
    static constexpr std::int64_t kDefaultMaxCount = 3000;
    static constexpr std::int64_t kMinMaxCount = 100;
    static constexpr std::int64_t kMaxMaxCount = 10000;

    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool on) { m_enabled = on; }
    std::int64_t GetMaxCount() const { return m_maxCount; }
    // Clamped to 100..10000.
    void SetMaxCount(std::int64_t count);

    // Nothing while the log is off.
    void WriteMessage(std::int32_t atsId, std::string_view message, double nowSeconds);
    void WriteCommand(const ATSRunCommand& command, std::string_view message, std::string_view detail,
                      double nowSeconds);

    const std::deque<ATSLogEntry>& Entries() const { return m_entries; }
    void Clear() { m_entries.clear(); }

    // "int 5, float 2.5, text [abc], status [speed]"; empty without
    // parameters.
    static std::string ParameterText(const std::vector<ATSParamToken>& params);

    // The export file: one line per entry, fields separated by ", ", texts
    // in double quotes (a quote inside a text doubled), times in seconds,
    // CR LF line ends. Nothing without entries.
    std::string ExportText() const;
    // Writes the export file; false when it could not be written.
    bool WriteExportFile(const std::u16string& path) const;
    // Asks for a file with the save dialog and writes the export file to it.
    // False when the file could not be written (the user is told); true
    // when it was written, the log is empty or the dialog was cancelled.
    bool Export() const;
    // The "ATS LOG" window while it is open (drawn by the editor's view,
    // with Dear ImGui): every entry in a table; a clicked row shows its
    // target object through `showObject`.
    void DrawWindow(const std::function<void(std::int32_t)>& showObject);

    bool windowOpen = false;
    std::int32_t selectedRow = -1;

private:
    void Add(ATSLogEntry&& entry);

    bool m_enabled = false;
    std::int64_t m_maxCount = kDefaultMaxCount;
    std::deque<ATSLogEntry> m_entries;
};
