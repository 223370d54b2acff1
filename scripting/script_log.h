#pragma once
// The script log: one UTF-8 text per document holding what the scripts of a
// run have to tell the user (the start-up marker, the module search path,
// Python errors, what handlers print, messages of the module). It is held
// in memory only and shown in the viewer's script log window.
//
// Every entry is one line "[date time][seconds s : ID id] : source :
// message". The text is capped: when it grows past the limit, the oldest
// whole lines go and the text starts with a marker line saying so.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The largest log text kept, in bytes.
constexpr std::size_t kScriptLogLimit = 1u << 20;
// The first line of a log whose oldest lines were dropped.
constexpr std::string_view kScriptLogTrimmedMarker = "### older lines dropped ###\n";

// Appends one entry stamped with the local wall-clock time and the viewer
// clock, then trims the text to `limit`.
void AppendScriptLog(std::string& log, std::string_view source, std::int32_t id, std::string_view message,
                     std::size_t limit = kScriptLogLimit);
void AppendScriptLog(std::string& log, std::string_view source, std::int32_t id, std::u16string_view message,
                     std::size_t limit = kScriptLogLimit);
// Drops the oldest whole lines until the text fits in `limit` (with the
// marker line in front).
void TrimScriptLog(std::string& log, std::size_t limit);

// The process-wide show flag of the script log window.
void ShowScriptLog();
void HideScriptLog();
bool IsScriptLogShown();

// The script log window of the viewer (while the show flag is set): the
// read-only text, the clear button and the close button. Call inside an
// ImGui frame.
void DrawScriptLogWindow(std::string& log);
// The side panel's script rows: the tree node with the log's open button.
void DrawScriptLogPanel();
