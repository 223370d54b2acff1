#pragma once
// The small modal dialogs other parts of the program open over the main
// window: the rename prompt, the SVG export options, the recent layouts,
// the parts a layout uses that are not installed, and the language choice.
// Each fills its controls from its arguments, runs its template and hands
// the edited values back only on OK.
//
// Index
//   [SECTION] CDlgRename
//   [SECTION] CDlgSVG
//   [SECTION] CDlgHistory
//   [SECTION] CDlgLack
//   [SECTION] CDlgSelectLANG
#include <cstddef>
#include <string>
#include <vector>

#include "shell/dialog.h"

class CKZRDocument;
class CLayoutHistory;

// [SECTION] CDlgRename
class CDlgRename : public CDialog {
public:
    static constexpr int kTemplate = 308;
    static constexpr int kNameEdit = 1075;
    static constexpr int kPrompt = 1076;
    // Units of a name, its terminating 0 included.
    static constexpr std::size_t kNameUnits = 260;

    explicit CDlgRename(platform::HINSTANCE instance);

    platform::LRESULT OnCommand(platform::HWND hwnd, int id, platform::HWND control, platform::UINT code) override;
    platform::INT_PTR OnInitDialog(platform::HWND hwnd, platform::WPARAM focusControl,
                                   platform::LPARAM initParam) override;

    // The buffer holds the current name and, after OK, the new one, cut to
    // the buffer (on a character boundary) and terminated. The OK flag.
    bool Run(platform::HWND owner, char16_t* name, std::size_t capacity);

private:
    bool m_ok = false;
    std::u16string m_name;
};

// [SECTION] CDlgSVG
// The SVG export's options: the zoom and seven things to show, kept in the
// application's settings.
class CDlgSVG : public CDialog {
public:
    static constexpr int kTemplate = 321;
    static constexpr int kZoomEdit = 1061;
    static constexpr int kSizeText = 1062;
    // The boxes in the order of the flags: rail names, structure names,
    // ids, long names, placement information, labels, overhead wires.
    static constexpr int kFlagBoxes[7] = {1063, 1066, 1048, 1064, 1065, 1067, 1068};

    explicit CDlgSVG(platform::HINSTANCE instance);

    platform::LRESULT OnCommand(platform::HWND hwnd, int id, platform::HWND control, platform::UINT code) override;
    platform::INT_PTR OnInitDialog(platform::HWND hwnd, platform::WPARAM focusControl,
                                   platform::LPARAM initParam) override;

    // Layout size in mm; on OK the options are stored in the settings.
    bool Run(platform::HWND owner, int layoutWidth, int layoutDepth);
    // "LAYOUT SIZE %d mm x %d mm\nOUTPUT SIZE %d mm x %d mm".
    static std::u16string SizeText(int width, int depth, int zoomPercent);

private:
    bool m_ok = false;
    int m_zoom = 100;
    bool m_flags[7] = {};
    int m_width = 0, m_depth = 0;
};

// [SECTION] CDlgHistory
// The recent layouts, newest first, in a resizable dialog that reopens
// where it was closed.
class CDlgHistory : public CDialog {
public:
    static constexpr int kTemplate = 309;
    static constexpr int kList = 1031;
    static constexpr const char16_t* kRectName = u"DLGHIST";

    explicit CDlgHistory(platform::HINSTANCE instance);

    platform::LRESULT OnCommand(platform::HWND hwnd, int id, platform::HWND control, platform::UINT code) override;
    platform::INT_PTR OnInitDialog(platform::HWND hwnd, platform::WPARAM focusControl,
                                   platform::LPARAM initParam) override;

    // On OK with a chosen row, that row's layout path (else an empty path).
    // The OK flag: OK without a chosen row is no choice.
    bool Run(platform::HWND owner, const CLayoutHistory& history, std::u16string& path);

private:
    bool m_ok = false;
    int m_row = -1;
    const CLayoutHistory* m_history = nullptr;
    CDialogLayout m_layout;
};

// [SECTION] CDlgLack
// The parts a layout being read uses that are not installed: go on without
// them (true) or cancel the load (false).
class CDlgLack : public CDialog {
public:
    static constexpr int kTemplate = 306;
    static constexpr int kList = 1001;

    explicit CDlgLack(platform::HINSTANCE instance);

    platform::LRESULT OnCommand(platform::HWND hwnd, int id, platform::HWND control, platform::UINT code) override;
    platform::INT_PTR OnInitDialog(platform::HWND hwnd, platform::WPARAM focusControl,
                                   platform::LPARAM initParam) override;

    bool Run(platform::HWND owner, CKZRDocument& document);

private:
    bool m_ok = false;
    CKZRDocument* m_document = nullptr;
};

// [SECTION] CDlgSelectLANG
// The display language: the dictionary files of the language folder and
// the built-in Japanese.
class CDlgSelectLANG : public CDialog {
public:
    static constexpr int kTemplate = 318;
    static constexpr int kList = 1030;
    static constexpr int kExportButton = 1053;
    static constexpr const char16_t* kDefaultEntry = u"[default(Japanese)]";

    explicit CDlgSelectLANG(platform::HINSTANCE instance);

    platform::LRESULT OnCommand(platform::HWND hwnd, int id, platform::HWND control, platform::UINT code) override;
    platform::INT_PTR OnInitDialog(platform::HWND hwnd, platform::WPARAM focusControl,
                                   platform::LPARAM initParam) override;

    // The name is the current language on entry and, after OK, the choice:
    // empty for the built-in Japanese.
    bool Run(platform::HWND owner, std::u16string& name);
    // The dictionary names (file names without ".xml") in the folder.
    static std::vector<std::u16string> FindLanguages(const std::u16string& folder);

private:
    bool m_ok = false;
    std::u16string m_name;
    std::vector<std::u16string> m_found;
};

// Cuts a UTF-16 text to at most `units` units without splitting a
// surrogate pair.
std::u16string CutOnCharacter(const std::u16string& text, std::size_t units);
