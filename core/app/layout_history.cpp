#include "core/app/layout_history.h"

#include "core/base/app_log.h"
#include "core/base/wformat.h"
#include "core/io/disk_file.h"
#include "core/io/file_paths.h"
#include "core/io/file_replace.h"
#include "platform/encoding/byte_order.h"
#include "platform/files/paths.h"

// [SECTION] The list
void CLayoutHistory::Add(std::u16string_view name, std::u16string_view path, bool loaded,
                         const platform::SystemTime& time)
{
    // Only the newest entry is compared: reopening a file further back adds
    // it again, so the list shows the real order of work.
    if (!m_entries.empty() && m_entries.back().path == path) {
        LayoutHistoryEntry& newest = m_entries.back();
        newest.loaded = loaded ? 1 : 0;
        newest.time = time;
        newest.name = name;
    } else {
        if (static_cast<int>(m_entries.size()) >= kMaxEntries)
            m_entries.erase(m_entries.begin());
        LayoutHistoryEntry entry;
        entry.loaded = loaded ? 1 : 0;
        entry.time = time;
        entry.name = name;
        entry.path = path;
        m_entries.push_back(std::move(entry));
    }
    Save();
}

const char16_t* CLayoutHistory::GetPath(int n) const
{
    if (n < 0 || n >= GetCount())
        return nullptr;
    return m_entries[m_entries.size() - 1 - static_cast<size_t>(n)].path.c_str();
}

std::array<std::u16string, CLayoutHistory::kColumnCount> CLayoutHistory::GetRowTexts(int row) const
{
    std::array<std::u16string, kColumnCount> texts;
    if (row < 0 || row >= GetCount())
        return texts;
    const LayoutHistoryEntry& entry = m_entries[m_entries.size() - 1 - static_cast<size_t>(row)];
    texts[0] = entry.name;
    texts[1] = GetFileBaseName(entry.path.c_str());
    platform::SystemTime local;
    if (!platform::UtcToLocal(entry.time, local))
        local = entry.time;
    texts[2] = FormatW(u"%d/%d/%d %d:%d:%d", local.year, local.month, local.day, local.hour, local.minute,
                       local.second);
    texts[3] = entry.loaded ? u"LOAD" : u"SAVE";
    texts[4] = entry.path;
    return texts;
}

void CLayoutHistory::FillListView(HistoryListView& view) const
{
    struct Column {
        const char16_t* title;
        int width;
    };
    static constexpr Column kColumns[kColumnCount] = {
        {u"Name", 140}, {u"File", 140}, {u"Date", 130}, {u"L/S", 60}, {u"Path", 480},
    };
    view.SetGridLinesAndFullRowSelect();
    for (int column = 0; column < kColumnCount; ++column)
        view.InsertColumn(column, kColumns[column].title, kColumns[column].width);
    for (int row = 0; row < GetCount(); ++row) {
        const auto texts = GetRowTexts(row);
        for (int column = 0; column < kColumnCount; ++column)
            view.SetItemText(row, column, texts[column]);
    }
}

// [SECTION] The file
namespace {

// Reads one entry; false when the file ends inside it or a text count is
// not one the writer produces.
bool ReadEntry(CDiskFile& file, LayoutHistoryEntry& entry)
{
    std::uint8_t raw[4 + 16];
    if (!file.Read(raw, sizeof(raw)))
        return false;
    auto field = [&raw](int offset) { return LoadLE16(raw + offset); };
    entry.loaded = (raw[0] | raw[1] | raw[2] | raw[3]) != 0 ? 1 : 0;
    entry.time.year = field(4);
    entry.time.month = field(6);
    entry.time.dayOfWeek = field(8);
    entry.time.day = field(10);
    entry.time.hour = field(12);
    entry.time.minute = field(14);
    entry.time.second = field(16);
    entry.time.milliseconds = field(18);
    // A text is at least its terminating unit; 0 means a count that was
    // stored as 0 or that the rest of the file cannot hold.
    return file.ReadWString(entry.name) > 0 && file.ReadWString(entry.path) > 0;
}

} // namespace

bool CLayoutHistory::Load(const std::u16string& path)
{
    m_entries.clear();
    CDiskFile file;
    if (file.Open(path, CDiskFile::kModeBinary) != S_OK)
        return false;
    std::uint8_t rawCount[4];
    bool sound = file.Read(rawCount, sizeof(rawCount)) == 1;
    const auto count = static_cast<std::int32_t>(LoadLE32(rawCount));
    // The program never writes more than 32 entries: a larger or negative
    // count is damage, and no count is trusted before the entries are read.
    sound = sound && count >= 0 && count <= kMaxEntries;
    std::vector<LayoutHistoryEntry> entries;
    for (std::int32_t i = 0; sound && i < count; ++i) {
        LayoutHistoryEntry entry;
        sound = ReadEntry(file, entry);
        if (sound)
            entries.push_back(std::move(entry));
    }
    if (!sound) {
        BootLog().PrintW(u"history file damaged, ignored: %s", path.c_str());
        if (KeepDamagedCopy(path))
            BootLog().PrintW(u"damaged history file kept as %s.damaged", path.c_str());
        return false;
    }
    m_entries = std::move(entries);
    return true;
}

bool CLayoutHistory::Save(const std::u16string& path) const
{
    // Replacing the old list only when the new one is complete keeps the old
    // list through a crash while writing.
    std::u16string folder = GetFileFolder(path.c_str());
    if (folder.empty())
        folder = u"./";
    const bool saved = platform::MakeDirectories(folder) && WriteFileReplacing(path, [&](CDiskFile& file) {
                           bool written = file.WriteInt(static_cast<std::int32_t>(m_entries.size()));
                           for (const LayoutHistoryEntry& entry : m_entries) {
                               if (!written)
                                   break;
                               const platform::SystemTime& t = entry.time;
                               written = file.WriteInt(static_cast<std::int32_t>(entry.loaded)) &&
                                         file.WriteShort(t.year) && file.WriteShort(t.month) &&
                                         file.WriteShort(t.dayOfWeek) && file.WriteShort(t.day) &&
                                         file.WriteShort(t.hour) && file.WriteShort(t.minute) &&
                                         file.WriteShort(t.second) && file.WriteShort(t.milliseconds) &&
                                         file.WriteWString(entry.name.c_str()) && file.WriteWString(entry.path.c_str());
                           }
                           return written;
                       });
    if (!saved)
        BootLog().PrintW(u"history file not written: %s", path.c_str());
    return saved;
}

bool CLayoutHistory::Save() const
{
    return m_filePath.empty() ? false : Save(m_filePath);
}
