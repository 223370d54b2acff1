#pragma once
// The recent-layout history: the layout files most recently opened or saved,
// oldest first, at most 32, kept in "QJhistory.his" in the program's
// application-data folder. The file is rewritten whenever the list changes,
// so a crash loses nothing.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/clock.h"

struct LayoutHistoryEntry {
    std::uint8_t loaded = 0;   // 1 opened, 0 saved
    platform::SystemTime time; // UTC
    std::u16string name;
    std::u16string path;
};

// The list view of the recent-layout dialog, as the history fills it. The
// window framework puts this over its own list view control.
class HistoryListView {
public:
    virtual ~HistoryListView() = default;
    virtual void SetGridLinesAndFullRowSelect() = 0;
    virtual void InsertColumn(int index, std::u16string_view title, int width) = 0;
    virtual void SetItemText(int row, int column, std::u16string_view text) = 0;
};

class CLayoutHistory {
public:
    static constexpr int kMaxEntries = 32;
    static constexpr int kColumnCount = 5;

    // Records an open (loaded true) or a save. The newest entry with the same
    // path is updated in place; otherwise a new entry goes at the end, the
    // oldest dropping out at 32. Then the file is rewritten.
    void Add(std::u16string_view name, std::u16string_view path, bool loaded, const platform::SystemTime& time);
    // Path of the n-th most recent entry (0 = newest); null past the end.
    const char16_t* GetPath(int n) const;
    int GetCount() const { return static_cast<int>(m_entries.size()); }
    // Entries oldest first.
    const std::vector<LayoutHistoryEntry>& GetEntries() const { return m_entries; }

    // Columns "Name", "File", "Date", "L/S", "Path" and one row per entry,
    // newest first.
    void FillListView(HistoryListView& view) const;
    // The texts of one row of the list (0 = newest).
    std::array<std::u16string, kColumnCount> GetRowTexts(int row) const;

    // The file the list is written to after every change; empty: none.
    void SetFilePath(std::u16string path) { m_filePath = std::move(path); }
    const std::u16string& GetFilePath() const { return m_filePath; }
    // Replaces the list with the file's. A missing file gives an empty list;
    // a damaged one (a count outside 0..32, an entry cut short, a text whose
    // length runs past the end) is refused whole: empty list, false and a
    // log line; a copy of it is kept as "<path>.damaged".
    bool Load(const std::u16string& path);
    // Writes the list (under a temporary name, then renamed into place, so
    // the old file stays whole until the new one is complete).
    bool Save(const std::u16string& path) const;
    // Writes to the file path set, when there is one.
    bool Save() const;

private:
    std::vector<LayoutHistoryEntry> m_entries;
    std::u16string m_filePath;
};
