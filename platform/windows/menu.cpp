// Menus over Qt: the items live in records addressed by handles; a window
// that shows a menu gets a QMenuBar rebuilt from them whenever they change.
#include "platform/windows/menu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include <QTimer>

#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>

#include "platform/windows/window_qt.h"

namespace platform {
namespace detail {
namespace {

// Menus are records in a map, and a handle is the record's key; a popup is a record of its own
// that an item names by handle. Edits change the records and mark the windows whose bar contains
// the edited menu, and a zero-delay timer then rebuilds each marked bar from the records. The Qt
// actions are thrown away and remade on a rebuild, so state belongs in the records. A triggered
// action posts WM_COMMAND to the window that owns the bar.
struct MenuItem {
    UINT flags = 0;
    UINT id = 0;
    HMENU popup = nullptr;
    std::u16string text;
};

struct MenuRecord {
    bool bar = false;
    std::vector<MenuItem> items;
};

// Counts up without reuse, so a handle kept after DestroyMenu finds nothing instead of some newer
// menu.
std::uintptr_t g_nextMenu = 0x20000;
// Adding menus leaves pointers to existing records valid, but a pointer to an item lasts only
// until its record's vector grows.
std::unordered_map<std::uintptr_t, MenuRecord> g_menus;
std::map<std::u16string, MenuTemplate> g_templates;

std::uintptr_t Key(const void* h)
{
    return reinterpret_cast<std::uintptr_t>(h);
}

MenuRecord* FindMenu(HMENU menu)
{
    auto it = g_menus.find(Key(menu));
    return it == g_menus.end() ? nullptr : &it->second;
}

HMENU NewMenu(bool bar)
{
    HMENU h = reinterpret_cast<HMENU>(g_nextMenu++);
    g_menus[Key(h)].bar = bar;
    return h;
}

std::u16string TemplateKey(const char16_t* nameOrId)
{
    // Numbers and names share one map: the number 101 is stored as "#101".
    if (IS_INTRESOURCE(nameOrId))
        return u"#" + std::u16string(QString::number(reinterpret_cast<std::uintptr_t>(nameOrId)).toStdU16String());
    return nameOrId;
}

// The item by command id (depth first through the popups) or by position,
// with the menu that holds it.
MenuItem* FindItem(HMENU menu, UINT item, UINT flags, MenuRecord** holder = nullptr)
{
    MenuRecord* rec = FindMenu(menu);
    if (!rec)
        return nullptr;
    // A position counts within this menu alone, while an id is searched through the popups as
    // well.
    if (flags & MF_BYPOSITION) {
        if (item >= rec->items.size())
            return nullptr;
        if (holder)
            *holder = rec;
        return &rec->items[item];
    }
    // A popup entry is not matched by its own id, only entered. With duplicate ids the first in
    // depth-first order wins.
    for (MenuItem& i : rec->items) {
        if (i.popup) {
            if (MenuItem* found = FindItem(i.popup, item, flags, holder))
                return found;
        } else if (!(i.flags & MF_SEPARATOR) && i.id == item) {
            if (holder)
                *holder = rec;
            return &i;
        }
    }
    return nullptr;
}

// True for the root itself and for a popup at any depth below it. The recursion relies on popups
// forming a tree, with no menu inside itself.
bool Contains(HMENU root, HMENU menu)
{
    if (root == menu)
        return true;
    MenuRecord* rec = FindMenu(root);
    if (!rec)
        return false;
    for (const MenuItem& i : rec->items)
        if (i.popup && Contains(i.popup, menu))
            return true;
    return false;
}

void FillMenu(QMenu* qmenu, HMENU menu, HWND owner);

QAction* MakeAction(QObject* parent, const MenuItem& item, HWND owner)
{
    auto* action = new QAction(QString::fromStdU16String(item.text), parent);
    action->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
    if (item.flags & MF_CHECKED) {
        action->setCheckable(true);
        action->setChecked(true);
    }
    action->setData(static_cast<uint>(item.id));
    const UINT id = item.id;
    // The id is captured by value because the item may move or vanish before the click. Posting
    // lets Qt finish with the menu first, so the command's handler may change or rebuild it.
    QObject::connect(action, &QAction::triggered, action,
                     [owner, id] { PostMessageW(owner, WM_COMMAND, MAKEWPARAM(static_cast<int>(id), 0), 0); });
    return action;
}

void FillMenu(QMenu* qmenu, HMENU menu, HWND owner)
{
    MenuRecord* rec = FindMenu(menu);
    if (!rec)
        return;
    for (const MenuItem& item : rec->items) {
        if (item.flags & MF_SEPARATOR)
            qmenu->addSeparator();
        else if (item.popup)
            FillMenu(qmenu->addMenu(QString::fromStdU16String(item.text)), item.popup, owner);
        else
            qmenu->addAction(MakeAction(qmenu, item, owner));
    }
}

// Bars whose menus changed are rebuilt once, when the toolkit next runs
// its events (or at once when someone needs the bar as it is).
std::set<HWND> g_dirtyBars;
bool g_flushScheduled = false;

void FlushMenuBars()
{
    // Cleared before the rebuilds, so that a change made during one can schedule the next flush.
    g_flushScheduled = false;
    // Taken by move, not swap: gcc 12 reports swapping with a local set as a
    // dangling pointer (-Wdangling-pointer), a false positive CI's -Werror
    // would stop on.
    std::set<HWND> dirty = std::move(g_dirtyBars);
    // A moved-from set has no promised content, so it is emptied explicitly.
    g_dirtyBars.clear();
    // A window may have gone since it was marked, hence the lookup by handle.
    for (HWND h : dirty)
        if (WindowData* w = Lookup(h))
            RefreshMenuBar(w);
}

// Every window whose bar shows the menu rebuilds its bar.
void RefreshWindowsShowing(HMENU menu)
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        HWND h = HandleOfWidget(top);
        WindowData* w = Lookup(h);
        if (w && w->menu && Contains(w->menu, menu))
            g_dirtyBars.insert(h);
    }
    // Ten edits in one handler start one timer, and each marked bar is rebuilt once.
    if (!g_dirtyBars.empty() && !g_flushScheduled) {
        g_flushScheduled = true;
        QTimer::singleShot(0, [] { FlushMenuBars(); });
    }
}

QAction* FindAction(QWidget* widget, UINT id)
{
    for (QAction* a : widget->actions()) {
        if (a->menu()) {
            if (QAction* found = FindAction(a->menu(), id))
                return found;
        } else if (!a->isSeparator() && a->data().isValid() && a->data().toUInt() == id) {
            return a;
        }
    }
    return nullptr;
}

} // namespace

void RefreshMenuBar(WindowData* w)
{
    if (!w || !w->widget)
        return;
    MenuRecord* rec = w->menu ? FindMenu(w->menu) : nullptr;
    if (!rec) {
        // The bar disappears at once, but its deletion waits for the event loop, since the call
        // may come from one of the bar's own events.
        if (w->menuBar) {
            w->menuBar->hide();
            w->menuBar->deleteLater();
            w->menuBar = nullptr;
        }
        return;
    }
    auto* bar = qobject_cast<QMenuBar*>(w->menuBar.data());
    if (!bar) {
        bar = new QMenuBar(w->widget);
        // The bar belongs to the window, not to the desktop's global menu.
        bar->setNativeMenuBar(false);
        w->menuBar = bar;
    }
    // This rebuild already shows the pending changes, so a later flush need not repeat it.
    g_dirtyBars.erase(w->hwnd);
    // clear() drops the actions but not the popup widgets, which are children of the bar and would
    // pile up with each rebuild. They must be collected first, while the actions still lead to
    // them.
    for (QAction* a : bar->actions())
        if (a->menu())
            a->menu()->deleteLater();
    bar->clear();
    for (const MenuItem& item : rec->items) {
        if (item.flags & MF_SEPARATOR)
            bar->addSeparator();
        else if (item.popup)
            FillMenu(bar->addMenu(QString::fromStdU16String(item.text)), item.popup, w->hwnd);
        else
            bar->addAction(MakeAction(bar, item, w->hwnd));
    }
    // Placed after filling, because the height comes from the size hint of the finished bar.
    PlaceMenuBar(w);
    bar->show();
}

void PlaceMenuBar(WindowData* w)
{
    if (w && w->widget && w->menuBar)
        w->menuBar->setGeometry(0, 0, w->widget->width(), w->menuBar->sizeHint().height());
}

int MenuBarHeight(const WindowData* w)
{
    // isHidden() rather than isVisible(): a bar in a window not yet shown still counts towards the
    // height.
    return w && w->menuBar && !w->menuBar->isHidden() ? w->menuBar->sizeHint().height() : 0;
}

} // namespace detail

using namespace detail;

namespace {

void AppendTemplateItems(HMENU menu, const std::vector<MenuItemTemplate>& items)
{
    for (const MenuItemTemplate& t : items) {
        // Popups are tested first, so one without id and text is not taken for a separator.
        if (!t.items.empty()) {
            HMENU popup = CreatePopupMenu();
            AppendTemplateItems(popup, t.items);
            AppendMenuW(menu, MF_POPUP | t.flags, reinterpret_cast<UINT_PTR>(popup), t.text.c_str());
        } else if (t.id == 0 && t.text.empty()) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        } else {
            AppendMenuW(menu, MF_STRING | t.flags, t.id, t.text.c_str());
        }
    }
}

} // namespace

void RegisterMenuTemplate(const char16_t* nameOrId, const MenuTemplate& tmpl)
{
    g_templates[TemplateKey(nameOrId)] = tmpl;
}

HMENU LoadMenuW(HINSTANCE, const char16_t* nameOrId)
{
    auto it = g_templates.find(TemplateKey(nameOrId));
    if (it == g_templates.end())
        return nullptr;
    // Each load builds new records, so changes to one bar reach neither the template nor another
    // bar loaded from it.
    HMENU bar = CreateMenu();
    AppendTemplateItems(bar, it->second);
    return bar;
}

HMENU CreateMenu()
{
    return NewMenu(true);
}
HMENU CreatePopupMenu()
{
    return NewMenu(false);
}

BOOL DestroyMenu(HMENU menu)
{
    MenuRecord* rec = FindMenu(menu);
    if (!rec)
        return FALSE;
    // The popup handles are copied out because erasing the record frees its items. The record goes
    // before its popups are destroyed in turn.
    std::vector<HMENU> popups;
    for (const MenuItem& i : rec->items)
        if (i.popup)
            popups.push_back(i.popup);
    g_menus.erase(Key(menu));
    for (HMENU p : popups)
        DestroyMenu(p);
    return TRUE;
}

BOOL IsMenu(HMENU menu)
{
    return FindMenu(menu) != nullptr;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrPopup, const char16_t* text)
{
    MenuRecord* rec = FindMenu(menu);
    if (!rec)
        return FALSE;
    MenuItem item;
    item.flags = flags;
    if (flags & MF_POPUP) {
        item.popup = reinterpret_cast<HMENU>(idOrPopup);
        // The popup must exist already; otherwise nothing is appended.
        if (!FindMenu(item.popup))
            return FALSE;
    } else if (!(flags & MF_SEPARATOR)) {
        item.id = static_cast<UINT>(idOrPopup);
    }
    if (text && !(flags & MF_SEPARATOR))
        item.text = text;
    rec->items.push_back(std::move(item));
    RefreshWindowsShowing(menu);
    return TRUE;
}

BOOL ModifyMenuW(HMENU menu, UINT item, UINT flags, UINT_PTR idOrPopup, const char16_t* text)
{
    MenuItem* i = FindItem(menu, item, flags);
    if (!i)
        return FALSE;
    // For a popup only the text changes; the flags and the id passed in are ignored.
    if (i->popup) {
        i->text = text ? text : u"";
    } else if (flags & MF_SEPARATOR) {
        i->flags = MF_SEPARATOR;
        i->text.clear();
    } else {
        // Lookup bits such as MF_BYPOSITION are not stored. The state is replaced, not merged: a
        // ticked item modified without MF_CHECKED loses its tick.
        i->flags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
        i->id = static_cast<UINT>(idOrPopup);
        i->text = text ? text : u"";
    }
    RefreshWindowsShowing(menu);
    return TRUE;
}

int EnableMenuItem(HMENU menu, UINT item, UINT flags)
{
    MenuItem* i = FindItem(menu, item, flags);
    if (!i)
        return -1;
    int old = static_cast<int>(i->flags & (MF_GRAYED | MF_DISABLED));
    // Only the two enable bits change, so a tick survives. Enabling a greyed item returns 1 and
    // leaves 0; repeating the call returns 0 and causes no rebuild.
    i->flags = (i->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    if (static_cast<int>(i->flags & (MF_GRAYED | MF_DISABLED)) != old)
        RefreshWindowsShowing(menu);
    return old;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags)
{
    MenuItem* i = FindItem(menu, item, flags);
    if (!i)
        return 0xFFFFFFFFu;
    // MF_POPUP is derived from the popup handle, not from the stored flags.
    return (i->flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_SEPARATOR)) | (i->popup ? MF_POPUP : 0);
}

int GetMenuItemCount(HMENU menu)
{
    MenuRecord* rec = FindMenu(menu);
    return rec ? static_cast<int>(rec->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position)
{
    MenuRecord* rec = FindMenu(menu);
    if (!rec || position < 0 || position >= static_cast<int>(rec->items.size()) || rec->items[position].popup)
        return 0xFFFFFFFFu;
    return rec->items[position].id;
}

HMENU GetSubMenu(HMENU menu, int position)
{
    MenuRecord* rec = FindMenu(menu);
    if (!rec || position < 0 || position >= static_cast<int>(rec->items.size()))
        return nullptr;
    return rec->items[position].popup;
}

int GetMenuStringW(HMENU menu, UINT item, char16_t* buffer, int capacity, UINT flags)
{
    MenuItem* i = FindItem(menu, item, flags);
    if (!i) {
        if (buffer && capacity > 0)
            buffer[0] = 0;
        return 0;
    }
    int n = static_cast<int>(i->text.size());
    if (buffer && capacity > 0) {
        // With a buffer the result is the number of units copied: a text of 8 with capacity 5
        // gives 4. Without one it is the full length.
        n = std::min(n, capacity - 1);
        std::copy(i->text.begin(), i->text.begin() + n, buffer);
        buffer[n] = 0;
    }
    return n;
}

BOOL DrawMenuBar(HWND hwnd)
{
    WindowData* w = Lookup(hwnd);
    if (!w)
        return FALSE;
    // Rebuilds immediately, without waiting for the timer.
    RefreshMenuBar(w);
    return TRUE;
}

bool ChooseMenuItemForTesting(HWND hwnd, UINT id)
{
    // Edits still waiting for the timer are applied first, so the search sees the bar as the
    // records describe it.
    FlushMenuBars();
    WindowData* w = Lookup(hwnd);
    if (!w || !w->menuBar)
        return false;
    QAction* action = FindAction(w->menuBar, id);
    if (!action || !action->isEnabled())
        return false;
    // Runs the same handler as a click, so WM_COMMAND is posted and still has to be dispatched
    // when this returns.
    action->trigger();
    return true;
}

} // namespace platform
