#pragma once
// The base of every dialog: a window made from a dialog template and run
// modally with one shared dialog procedure; the two ways resizable dialogs
// move their controls; the dialog rectangle kept in the settings store; a
// few control-text conversions; and the table of modeless dialogs that the
// message loop consults.
#include <functional>
#include <string>
#include <vector>

#include "core/base/link_tree.h"
#include "platform/windows/dialog.h"
#include "shell/window.h"

class CDialogLayout;

class CDialog : public CWindow {
public:
    explicit CDialog(platform::HINSTANCE instance);
    ~CDialog() override;

    // Added after the operations of CWindow, in this order.
    virtual platform::INT_PTR DialogProc(platform::HWND hwnd, platform::UINT msg, platform::WPARAM wParam,
                                         platform::LPARAM lParam);
    virtual platform::INT_PTR OnInitDialog(platform::HWND hwnd, platform::WPARAM focusControl,
                                           platform::LPARAM initParam);

    // Dialogs do nothing on a command unless they say so, and their
    // background is painted by the dialog itself.
    platform::LRESULT OnCommand(platform::HWND hwnd, int id, platform::HWND control, platform::UINT code) override;
    platform::LRESULT OnEraseBkgnd(platform::HWND hwnd, platform::HDC dc) override;
    // A dialog with a layout lays its controls out again when resized
    // (not while minimised or while LoadWindowRect moves it).
    platform::LRESULT OnSize(platform::HWND hwnd, platform::WPARAM sizeType, int width, int height) override;

    // What the dialog passed to EndDialog, or -1 when it cannot be made.
    platform::INT_PTR DoModal(platform::HWND parent, const char16_t* templateNameOrId);
    static platform::INT_PTR SharedDialogProc(platform::HWND hwnd, platform::UINT msg, platform::WPARAM wParam,
                                              platform::LPARAM lParam);

    // The rectangle of a resizable dialog under prefix + "_x0", "_y0",
    // "_dx", "_dy" of the program's settings.
    void LoadWindowRect(const char16_t* prefix);
    void SaveWindowRect(const char16_t* prefix);
    // True while LoadWindowRect moves the dialog; size handlers skip then.
    bool IsLoadingRect() const { return m_loadingRect > 0; }

    // The layout relayout after LoadWindowRect and on every resize, when the
    // dialog has one; the dialog is then never smaller than its template.
    void SetLayout(CDialogLayout* layout) { m_layout = layout; }

private:
    int m_loadingRect = 0;
    CDialogLayout* m_layout = nullptr;
};

// Tests act on a dialog as a user would once it is initialised (fill its
// fields, post a button); null removes the hook.
using DialogInitHook = std::function<void(CDialog& dialog, platform::HWND hwnd)>;
void SetDialogInitHookForTesting(DialogInitHook hook);

// The program's settings sub-key, under which dialog rectangles live.
constexpr const char16_t* kProgramSubKey = u"KZRQJ";

// Modeless dialogs the message loop offers messages to. A dialog leaves
// the table when its window goes.
void AddModelessDialog(platform::HWND dialog);
void RemoveModelessDialog(platform::HWND dialog);
bool IsModelessDialogMessage(platform::MSG* msg);

// One anchored control of a resizable dialog.
struct DialogAnchor {
    int id = 0; // 0 = entry ignored
    platform::HWND control = nullptr;
    platform::RECT recorded;
    int leftMode = 0, topMode = 0, rightMode = 0, bottomMode = 0;
    platform::RECT current;
};

// Anchor modes of an edge: 1 stays, 2 scales with the dialog, 3 keeps its
// distance from the far edge, 4 keeps a scaled distance from the far edge;
// any other value keeps the control's width (right) or height (bottom).
class CDialogLayout {
public:
    CDialogLayout() = default;
    void Attach(CWindow* dialog);
    void AddControl(int id, int leftMode, int topMode, int rightMode, int bottomMode);
    void Relayout();
    bool GetControlRect(int id, platform::RECT* rect) const;
    int GetInitialWidth() const { return m_initialWindow.right - m_initialWindow.left; }
    int GetInitialHeight() const { return m_initialWindow.bottom - m_initialWindow.top; }
    void Destruct() { m_anchors.clear(); }

private:
    CWindow* m_dialog = nullptr;
    platform::RECT m_initialWindow;
    platform::RECT m_initialClient;
    std::vector<DialogAnchor> m_anchors;
};

// The older per-control anchor record, kept in a list the dialog owns.
// Edge flags: left 0x1 stays / 0x2 moves with the width change; top 0x4 /
// 0x8 likewise with the height; right 0x1 / 0x2, then 0x100 at least the
// recorded width, 0x10 exactly the recorded width; bottom 0x4 / 0x8, then
// 0x200 at least, 0x20 exactly the recorded height.
class CControlePos : public CLinkTree {
public:
    static CControlePos* Add(CLinkTree** listHead, CWindow* dialog, int id, int leftFlags, int rightFlags, int topFlags,
                             int bottomFlags, bool skip);
    void ComputeRect(platform::RECT* out) const;
    void GetRect(platform::RECT* out) const { ComputeRect(out); }
    // Every control of the list from `head` on to its rectangle.
    static void MoveAll(CLinkTree* head);
    static void RelayoutAll(CLinkTree* head, bool repaint);

    CWindow* m_dialog = nullptr;
    platform::HWND m_control = nullptr;
    int m_id = 0;
    bool m_skip = false;
    int m_width = 0, m_height = 0;
    platform::RECT m_rect;
    int m_dialogWidth = 0, m_dialogHeight = 0;
    int m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
};

// The control's text as a float; `ok` only when the whole text is a finite
// number (an empty text is not).
float GetDlgItemFloat(platform::HWND dialog, int id, bool* ok);
// The control's text (at most 65535 units); returns its length.
int GetDlgItemString(platform::HWND dialog, int id, std::u16string& out);
// The value printed with the format (the float passed as a double) into at
// most 63 units, as the control's text.
void SetDlgItemFloat(platform::HWND dialog, int id, const char16_t* format, float value);
