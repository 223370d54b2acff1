// Drop handles: the dropped names kept until the window finishes the drop.
#include "platform/windows/drop_files.h"

#include <algorithm>
#include <unordered_map>

#include "platform/windows/window_qt.h"

namespace platform {
namespace {

// Each drop becomes a record in a map, and the handle handed to the window in wParam is the
// record's key cast to a pointer type. DeliverDroppedFiles adds the record, delivers WM_DROPFILES
// and erases it again, so the query functions have an answer only during that delivery, or until
// DragFinish if it comes sooner. A handle that is unknown or finished finds no record.
struct DropRecord {
    std::vector<std::u16string> paths;
    POINT point;
};
std::uintptr_t g_nextDrop = 0x30000;
std::unordered_map<std::uintptr_t, DropRecord> g_drops;

DropRecord* Find(HDROP drop)
{
    auto it = g_drops.find(reinterpret_cast<std::uintptr_t>(drop));
    return it == g_drops.end() ? nullptr : &it->second;
}

} // namespace

namespace detail {

void DeliverDroppedFiles(HWND hwnd, const std::vector<std::u16string>& paths, POINT client)
{
    // Keys count up, so a handle kept from an earlier drop does not match a later one.
    const std::uintptr_t key = g_nextDrop++;
    g_drops[key] = DropRecord{paths, client};
    Deliver(hwnd, WM_DROPFILES, static_cast<WPARAM>(key), 0);
    // A window that did not finish the drop leaves nothing behind.
    g_drops.erase(key);
}

} // namespace detail

UINT DragQueryFileW(HDROP drop, UINT index, char16_t* buffer, UINT capacity)
{
    DropRecord* rec = Find(drop);
    if (!rec)
        return 0;
    // Tested before the range check, which would turn this index away.
    if (index == 0xFFFFFFFFu)
        return static_cast<UINT>(rec->paths.size());
    if (index >= rec->paths.size())
        return 0;
    const std::u16string& path = rec->paths[index];
    if (buffer && capacity > 0) {
        // One unit stays free for the terminator: a 10-unit name with capacity 4 gives 3 units and
        // returns 3.
        const std::size_t n = std::min<std::size_t>(path.size(), capacity - 1);
        std::copy(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(n), buffer);
        buffer[n] = 0;
        return static_cast<UINT>(n);
    }
    return static_cast<UINT>(path.size());
}

BOOL DragQueryPoint(HDROP drop, POINT* point)
{
    DropRecord* rec = Find(drop);
    if (!rec || !point)
        return FALSE;
    *point = rec->point;
    return TRUE;
}

void DragFinish(HDROP drop)
{
    g_drops.erase(reinterpret_cast<std::uintptr_t>(drop));
}

bool DropFilesForTesting(HWND hwnd, const std::vector<std::u16string>& paths)
{
    if (!(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_ACCEPTFILES))
        return false;
    detail::DeliverDroppedFiles(hwnd, paths, POINT{10, 10});
    return true;
}

} // namespace platform
