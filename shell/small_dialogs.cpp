// The small dialogs: their templates, initialisation and commands.
//
// Index
//   [SECTION] Helpers
//   [SECTION] CDlgRename
//   [SECTION] CDlgSVG
//   [SECTION] CDlgHistory
//   [SECTION] CDlgLack
//   [SECTION] CDlgSelectLANG
#include "shell/small_dialogs.h"

#include <algorithm>

#include "core/app/app_base.h"
#include "core/app/layout_history.h"
#include "core/base/text.h"
#include "core/base/wformat.h"
#include "core/text/language.h"
#include "core/text/language_template.h"
#include "core/text/ui_text.h"
#include "layout/document/document.h"
#include "layout/document/layout_file.h"
#include "platform/files/paths.h"
#include "platform/windows/dialog.h"
#include "shell/dialog_anchors.h"
#include "shell/dialog_description.h"

using namespace platform;

// [SECTION] Helpers

namespace {

// Returns a reference, so the fallback is a static that outlives the call. Number 0, negative
// numbers and numbers past the table all give the empty text.
const std::u16string& Text(int number)
{
    static const std::u16string empty;
    return number > 0 && number < static_cast<int>(UiTextW.size()) ? UiTextW[number] : empty;
}

// An empty text leaves the control with the wording of its template.
void SetTextIfAny(HWND hwnd, int id, int uiText)
{
    if (!Text(uiText).empty())
        SetDlgItemTextW(hwnd, id, Text(uiText).c_str());
}

// BS_AUTOCHECKBOX makes a box toggle itself when clicked, so no command handler has to track
// clicks; the state is read once, on OK.
constexpr DWORD kCheckBox = kDialogControlStyle | BS_AUTOCHECKBOX;

// The text as an unsigned number; false for an empty text, anything but
// digits, or a value past int.
bool ParseUnsigned(const std::u16string& text, int& value)
{
    if (text.empty())
        return false;
    long long v = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c - u'0');
        // Checked after each digit, not at the end: v is at most 2147483647 before the next step,
        // so v * 10 + 9 fits in a long long however many digits follow. "2147483647" is accepted,
        // "2147483648" is not.
        if (v > 0x7FFFFFFF)
            return false;
    }
    value = static_cast<int>(v);
    return true;
}

} // namespace

// When the limit falls inside a surrogate pair the whole pair goes: "a" followed by a pair, cut to
// 2 units, leaves just "a".
std::u16string CutOnCharacter(const std::u16string& text, std::size_t units)
{
    return text.substr(0, Utf16CutLength(text, units));
}

// [SECTION] CDlgRename

CDlgRename::CDlgRename(HINSTANCE instance) : CDialog(instance)
{
}

namespace {

const DialogDescription kRenameDialog{
    .number = CDlgRename::kTemplate,
    .cx = 271,
    .cy = 76,
    .title = u"名前の変更",
    .items = {
        {u"STATIC", CDlgRename::kPrompt, u"新しい名前を入力してください", kDialogChildStyle, 0, 7, 7, 257, 10},
        {u"EDIT", CDlgRename::kNameEdit, u"", kDialogControlStyle | WS_BORDER | ES_AUTOHSCROLL, 0, 7, 20, 257, 14},
        {u"STATIC", -1, u"", kDialogChildStyle | kDialogEtchedLine, 0, 7, 41, 257, 1},
        OkButton(160, 52),
        CancelButton(214, 52),
    }};

} // namespace

// The caller's buffer is written only after OK; on Cancel, or with a null or zero-sized buffer, it
// stays as it was and the result is false.
bool CDlgRename::Run(HWND owner, char16_t* name, std::size_t capacity)
{
    if (!name || capacity == 0)
        return false;
    m_ok = false;
    // The search for the terminator stops at capacity, so a buffer without one is read only up to
    // its end. The name is held to 259 units, leaving room for the terminator in kNameUnits.
    m_name = CutOnCharacter(std::u16string(name, std::find(name, name + capacity, u'\0')), kNameUnits - 1);
    RunDescribedDialog(*this, owner, kRenameDialog);
    if (!m_ok)
        return false;
    // One unit is kept back for the terminator: with a capacity of 4, "abcdef" comes back as "abc"
    // and the 0. The first cut, to kNameUnits, doesn't cover this, because a caller's buffer may
    // be smaller.
    const std::u16string result = CutOnCharacter(m_name, capacity - 1);
    std::copy(result.begin(), result.end(), name);
    name[result.size()] = u'\0';
    return true;
}

// Runs inside Run, after m_name is set. The template's Japanese texts are only the fallback for
// interface texts that are empty.
INT_PTR CDlgRename::OnInitDialog(HWND hwnd, WPARAM, LPARAM)
{
    if (!Text(1740).empty())
        SetWindowTextW(hwnd, Text(1740).c_str());
    SetTextIfAny(hwnd, kPrompt, 1743);
    SetTextIfAny(hwnd, IDCANCEL, 1742);
    SetTextIfAny(hwnd, IDOK, 1741);
    SetDlgItemTextW(hwnd, kNameEdit, m_name.c_str());
    return TRUE;
}

LRESULT CDlgRename::OnCommand(HWND hwnd, int id, HWND, UINT)
{
    if (id == IDOK) {
        std::u16string text;
        // The edit control is read before EndDialog, because Run sees only m_name and m_ok once
        // the dialog has closed. An empty text is accepted and gives an empty name.
        GetDlgItemString(hwnd, kNameEdit, text);
        m_name = CutOnCharacter(text, kNameUnits - 1);
        m_ok = true;
        EndDialog(hwnd, IDOK);
    } else if (id == IDCANCEL) {
        m_ok = false;
        EndDialog(hwnd, IDCANCEL);
    }
    return 0;
}

// [SECTION] CDlgSVG

CDlgSVG::CDlgSVG(HINSTANCE instance) : CDialog(instance)
{
}

namespace {

// The check boxes take their ids from kFlagBoxes by position, so the texts here must follow the
// same order as m_flags.
const DialogDescription kSvgDialog{
    .number = CDlgSVG::kTemplate,
    .cx = 283,
    .cy = 123,
    .title = u"Output SVG",
    .items = {
        {u"STATIC", -1, u"SVG形式で図面を出力します。", kDialogChildStyle, 0, 7, 7, 200, 10},
        {u"STATIC", -1, u"出力倍率", kDialogChildStyle, 0, 7, 22, 40, 10},
        {u"EDIT", CDlgSVG::kZoomEdit, u"", kDialogControlStyle | WS_BORDER | ES_NUMBER | ES_AUTOHSCROLL, 0, 50, 20, 40,
         14},
        {u"STATIC", -1, u"%", kDialogChildStyle, 0, 93, 22, 10, 10},
        {u"STATIC", CDlgSVG::kSizeText, u"", kDialogChildStyle, 0, 110, 20, 166, 20},
        {u"BUTTON", CDlgSVG::kFlagBoxes[0], u"レールの名前を表示", kCheckBox, 0, 7, 44, 130, 10},
        {u"BUTTON", CDlgSVG::kFlagBoxes[1], u"ストラクチャーの名前を表示", kCheckBox, 0, 7, 56, 130, 10},
        {u"BUTTON", CDlgSVG::kFlagBoxes[2], u"IDを表示", kCheckBox, 0, 7, 68, 130, 10},
        {u"BUTTON", CDlgSVG::kFlagBoxes[3], u"長い名前を表示", kCheckBox, 0, 7, 80, 130, 10},
        {u"BUTTON", CDlgSVG::kFlagBoxes[4], u"配置情報を表示", kCheckBox, 0, 145, 44, 130, 10},
        {u"BUTTON", CDlgSVG::kFlagBoxes[5], u"ラベルを表示", kCheckBox, 0, 145, 56, 130, 10},
        {u"BUTTON", CDlgSVG::kFlagBoxes[6], u"架線を表示", kCheckBox, 0, 145, 68, 130, 10},
        OkButton(172, 101),
        CancelButton(226, 101),
    }};

} // namespace

// The product is formed in 64 bits before the division, since width times percent can pass an int:
// 100000 mm at 30000 % is 3000000000 before dividing. Fractions are dropped, so 1205 mm at 50 %
// shows as 602 mm.
std::u16string CDlgSVG::SizeText(int width, int depth, int zoomPercent)
{
    return FormatW(u"LAYOUT SIZE %d mm x %d mm\nOUTPUT SIZE %d mm x %d mm", width, depth,
                   static_cast<int>(static_cast<long long>(width) * zoomPercent / 100),
                   static_cast<int>(static_cast<long long>(depth) * zoomPercent / 100));
}

bool CDlgSVG::Run(HWND owner, int layoutWidth, int layoutDepth)
{
    // The options live in the application object, so without one there is nothing to show or store
    // and the dialog doesn't open.
    CAppBase* app = CAppBase::Get();
    if (!app)
        return false;
    const CAppSettings& s = app->Settings();
    m_zoom = s.svgZoom;
    // The order of this array, of kFlagBoxes and of the setters after OK must agree. Swapping two
    // entries in one place alone would store one option under another's name.
    const bool flags[7] = {s.svgDispRail, s.svgDispStr,   s.svgDispId,  s.svgLongName,
                           s.svgDispOs,   s.svgDispLabel, s.svgDispLine};
    std::copy(flags, flags + 7, m_flags);
    m_width = layoutWidth;
    m_depth = layoutDepth;
    m_ok = false;
    RunDescribedDialog(*this, owner, kSvgDialog);
    if (!m_ok)
        return false;
    // Settings are touched only from here on, after OK; the dialog works on member copies, so
    // Cancel leaves the stored options alone.
    app->SetSvgZoom(m_zoom);
    app->SetSvgDispRail(m_flags[0]);
    app->SetSvgDispStr(m_flags[1]);
    app->SetSvgDispId(m_flags[2]);
    app->SetSvgLongName(m_flags[3]);
    app->SetSvgDispOs(m_flags[4]);
    app->SetSvgDispLabel(m_flags[5]);
    app->SetSvgDispLine(m_flags[6]);
    return true;
}

// Fills the controls from the members Run has just set. The size line is worked out from the zoom
// the dialog opens with.
INT_PTR CDlgSVG::OnInitDialog(HWND hwnd, WPARAM, LPARAM)
{
    SetDlgItemTextW(hwnd, kZoomEdit, FormatW(u"%u", static_cast<unsigned>(m_zoom)).c_str());
    SetDlgItemTextW(hwnd, kSizeText, SizeText(m_width, m_depth, m_zoom).c_str());
    for (int i = 0; i < 7; ++i)
        SendMessageW(GetDlgItem(hwnd, kFlagBoxes[i]), BM_SETCHECK, m_flags[i] ? BST_CHECKED : BST_UNCHECKED, 0);
    return TRUE;
}

LRESULT CDlgSVG::OnCommand(HWND hwnd, int id, HWND, UINT)
{
    if (id == IDOK) {
        std::u16string text;
        GetDlgItemString(hwnd, kZoomEdit, text);
        // A zoom that does not read as a number keeps the old one.
        int value = 0;
        // ParseUnsigned writes value only on success, so an empty field or one with a non-digit
        // leaves m_zoom at the stored zoom, which Run then stores again unchanged.
        if (ParseUnsigned(text, value))
            m_zoom = value;
        for (int i = 0; i < 7; ++i)
            m_flags[i] = SendMessageW(GetDlgItem(hwnd, kFlagBoxes[i]), BM_GETCHECK, 0, 0) == BST_CHECKED;
        m_ok = true;
        EndDialog(hwnd, IDOK);
    } else if (id == IDCANCEL) {
        m_ok = false;
        EndDialog(hwnd, IDCANCEL);
    }
    return 0;
}

// [SECTION] CDlgHistory

namespace {

// The history fills the dialog's list view through this.
class ListViewFiller : public HistoryListView {
public:
    // Keeps only the window handle and doesn't own it. One filler lives for a single FillListView
    // call in OnInitDialog, which lets the history write its rows without knowing the control.
    explicit ListViewFiller(HWND list) : m_list(list) {}
    void SetGridLinesAndFullRowSelect() override
    {
        ListViewAddExtendedStyle(m_list, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    }
    void InsertColumn(int index, std::u16string_view title, int width) override
    {
        ListViewInsertColumn(m_list, index, title, width);
    }
    void SetItemText(int row, int column, std::u16string_view text) override
    {
        ListViewSetItemText(m_list, row, column, text);
    }

private:
    HWND m_list;
};

} // namespace

CDlgHistory::CDlgHistory(HINSTANCE instance) : CDialog(instance)
{
}

namespace {

// Resizable, unlike the other dialogs here; OnInitDialog ties the buttons and the list to the
// changing size.
const DialogDescription kHistoryDialog{
    .number = CDlgHistory::kTemplate,
    .cx = 401,
    .cy = 185,
    .title = u"最近のレイアウト",
    .items =
        {
            {u"SysListView32", CDlgHistory::kList, u"", kDialogControlStyle | WS_BORDER, 0, 7, 7, 387, 150},
            OkButton(290, 164),
            CancelButton(344, 164),
        },
    .resizable = true};

} // namespace

// The path is cleared before the dialog opens, so after Cancel it is empty, not the caller's old
// value. The history must stay alive while the dialog runs, since OnInitDialog reads it through
// m_history.
bool CDlgHistory::Run(HWND owner, const CLayoutHistory& history, std::u16string& path)
{
    m_history = &history;
    m_ok = false;
    m_row = -1;
    path.clear();
    RunDescribedDialog(*this, owner, kHistoryDialog);
    if (m_ok && m_row >= 0) {
        // GetPath's result is tested because a string can't be assigned from a null pointer. A
        // null gives an empty path although the result is still true.
        const char16_t* chosen = history.GetPath(m_row);
        path = chosen ? chosen : u"";
    }
    return m_ok;
}

INT_PTR CDlgHistory::OnInitDialog(HWND hwnd, WPARAM, LPARAM)
{
    // kRectName is also the name OnCommand saves the window's rectangle under; the two must stay
    // the same for the dialog to find its last place.
    LayOutDialog(*this, m_layout, {{IDOK, 3, 3, 0, 0}, {IDCANCEL, 3, 3, 0, 0}, {kList, 0, 0, 3, 3}}, kRectName);
    if (m_history) {
        ListViewFiller filler(GetDlgItem(hwnd, kList));
        m_history->FillListView(filler);
    }
    return TRUE;
}

LRESULT CDlgHistory::OnCommand(HWND hwnd, int id, HWND, UINT)
{
    // Commands from other controls are turned away first, since everything below ends the dialog.
    if (id != IDOK && id != IDCANCEL)
        return 0;
    if (id == IDOK) {
        HWND list = GetDlgItem(hwnd, kList);
        // The selection mark is -1 when the list has none. The focused row is asked for only then,
        // so a real mark takes precedence.
        int mark = static_cast<int>(SendMessageW(list, LVM_GETSELECTIONMARK, 0, 0));
        // A row shown with the focus frame but not selected (the list shows
        // its first row so once it has the focus) is the one OK takes.
        if (mark < 0)
            mark = ListViewGetFocusedRow(list);
        // With neither a mark nor a focused row, m_row becomes 0 but m_ok stays false. Run tests
        // both, so row 0 isn't taken as a choice and the path stays empty.
        m_row = mark < 0 ? 0 : mark;
        m_ok = mark >= 0;
    } else {
        m_ok = false;
    }
    // Saved on OK and on Cancel alike, and before EndDialog, while the window still has its place
    // and size.
    SaveWindowRect(kRectName);
    EndDialog(hwnd, id);
    return 0;
}

// [SECTION] CDlgLack

CDlgLack::CDlgLack(HINSTANCE instance) : CDialog(instance)
{
}

namespace {

const DialogDescription kLackDialog{
    .number = CDlgLack::kTemplate,
    .cx = 316,
    .cy = 199,
    .title = u"読み込まれない部品",
    .items = {
        {u"STATIC", -1,
         u"レイアウトにシステムに組み込まれていない部品が使われています。このままレイアウトを開いた場合は、"
         u"読み込みをスキップします。\n表示されるパッケージ情報は、製作時に使用されたパッケージです。",
         kDialogChildStyle, 0, 7, 7, 302, 34},
        {u"SysListView32", CDlgLack::kList, u"", kDialogControlStyle | WS_BORDER, 0, 7, 44, 302, 126},
        OkButton(175, 177, 70, u"レイアウトを開く"),
        CancelButton(249, 177, 60),
    }};

} // namespace

// The document isn't const because OnInitDialog may change its list of used parts. The pointer is
// held only while the dialog runs and is reset after it, so no later call can reach a document
// that is gone.
bool CDlgLack::Run(HWND owner, CKZRDocument& document)
{
    m_document = &document;
    m_ok = false;
    RunDescribedDialog(*this, owner, kLackDialog);
    m_document = nullptr;
    return m_ok;
}

INT_PTR CDlgLack::OnInitDialog(HWND hwnd, WPARAM, LPARAM)
{
    // The columns are made before the document is checked, so a dialog without a document still
    // shows an empty table with headings.
    HWND list = GetDlgItem(hwnd, kList);
    ListViewAddExtendedStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    ListViewInsertColumn(list, 0, Text(1737), 200);
    ListViewInsertColumn(list, 1, Text(1738), 140);
    ListViewInsertColumn(list, 2, Text(1739), 60);
    if (!m_document)
        return TRUE;
    LayoutFileState& state = m_document->FileState();
    // The 64-unit name fields come from the file: never read past them.
    const auto name = [](const char16_t* field) { return std::u16string(field, std::find(field, field + 64, u'\0')); };
    // One row counter runs through both lists, so the train parts follow straight after the other
    // parts. It rises only for entries shown: a partId of 0 is skipped and leaves no gap.
    int row = 0;
    for (std::vector<UsedPartEntry>* entries : {&state.usedParts, &state.usedTrainParts}) {
        for (UsedPartEntry& entry : *entries) {
            if (entry.partId == 0)
                continue;
            const UsedPackageEntry* package = nullptr;
            // A negative packageId is ruled out before the cast, as -1 would turn into 4294967295
            // and could match a real entry. The search doesn't stop at a hit, so of several
            // packages with the same id the last one counts.
            for (const UsedPackageEntry& p : state.usedPackages)
                if (entry.packageId >= 0 && p.packageId == static_cast<std::uint32_t>(entry.packageId))
                    package = &p;
            // This changes the document's own entry, not a copy: a package id that isn't in the
            // layout's package list becomes 0 and stays so after the dialog closes, whichever
            // button is used.
            if (!package)
                entry.packageId = 0;
            ListViewSetItemText(list, row, 0, name(entry.name));
            // The package name is read only when a package was found. Id 0 shows "----" even if
            // the list has a package with that id.
            ListViewSetItemText(list, row, 1, entry.packageId == 0 || !package ? u"----" : name(package->name));
            ListViewSetItemText(list, row, 2, FormatW(u"%d", entry.count));
            ++row;
        }
    }
    return TRUE;
}

// Both buttons close the dialog; only m_ok tells them apart, and Run returns it as the choice
// between going on and cancelling.
LRESULT CDlgLack::OnCommand(HWND hwnd, int id, HWND, UINT)
{
    if (id == IDOK || id == IDCANCEL) {
        m_ok = id == IDOK;
        EndDialog(hwnd, id);
    }
    return 0;
}

// [SECTION] CDlgSelectLANG

CDlgSelectLANG::CDlgSelectLANG(HINSTANCE instance) : CDialog(instance)
{
}

namespace {

// Shown before any language is chosen: English texts and the system font.
const DialogDescription kSelectLanguageDialog{
    .number = CDlgSelectLANG::kTemplate,
    .cx = 309,
    .cy = 124,
    .title = u"Language",
    .items =
        {
            {u"STATIC", -1, u"select your preferred display language", kDialogChildStyle, 0, 7, 7, 295, 10},
            {u"LISTBOX", CDlgSelectLANG::kList, u"", kDialogControlStyle | WS_BORDER | WS_VSCROLL | LBS_SORT, 0, 7, 20,
             230, 97},
            OkButton(245, 20, 57),
            CancelButton(245, 39, 57, u"CANCEL"),
            {u"BUTTON", CDlgSelectLANG::kExportButton, u"Export DIC.", kDialogControlStyle, 0, 245, 102, 57, 15},
        },
    .fontName = u"MS Shell Dlg"};

} // namespace

// The pattern is joined straight onto the folder, which must therefore end in a separator.
std::vector<std::u16string> CDlgSelectLANG::FindLanguages(const std::u16string& folder)
{
    // Every regular file counts (Linux files carry no archive or read-only
    // mark to choose by).
    std::vector<std::u16string> names;
    for (const DirectoryEntry& e : ListDirectory(folder + u"*.xml")) {
        // A file called just ".xml" is left out: its name without the ending would be empty, and
        // an empty name stands for the built-in Japanese. "English.xml" has 11 units and gives
        // "English".
        if (e.isDirectory || e.name.size() <= 4)
            continue;
        names.push_back(e.name.substr(0, e.name.size() - 4));
    }
    return names;
}

// The name is replaced only after OK with a selected row; otherwise the caller keeps the current
// language.
bool CDlgSelectLANG::Run(HWND owner, std::u16string& name)
{
    m_name = name;
    m_ok = false;
    RunDescribedDialog(*this, owner, kSelectLanguageDialog);
    if (m_ok)
        name = m_name;
    return m_ok;
}

INT_PTR CDlgSelectLANG::OnInitDialog(HWND hwnd, WPARAM, LPARAM)
{
    // The folder is read each time the dialog opens, so dictionaries added since the last time
    // appear.
    m_found = FindLanguages(GetLanguageDic()->GetFolder());
    HWND list = GetDlgItem(hwnd, kList);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    for (const std::u16string& n : m_found) {
        const LRESULT at = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n.c_str()));
        if (n == m_name)
            SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
    }
    // The list is sorted, so this entry's row isn't known beforehand and the index LB_ADDSTRING
    // returns is used to select it. It is preselected when m_name is empty, the value OnCommand
    // hands back for it.
    const LRESULT at = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kDefaultEntry));
    if (m_name.empty())
        SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
    return TRUE;
}

LRESULT CDlgSelectLANG::OnCommand(HWND hwnd, int id, HWND, UINT)
{
    // Exporting the template leaves the dialog open and the selection as it is.
    if (id == kExportButton) {
        ExportLanguageTemplate(hwnd);
        return 0;
    }
    if (id == IDOK) {
        HWND list = GetDlgItem(hwnd, kList);
        const LRESULT at = SendMessageW(list, LB_GETCURSEL, 0, 0);
        m_ok = false;
        // OK without a selected row still closes the dialog, but m_ok stays false, so Run reports
        // no choice.
        if (at != LB_ERR) {
            const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(at), 0);
            // LB_GETTEXTLEN doesn't count the terminator that LB_GETTEXT writes, so the buffer is
            // one unit longer and is trimmed afterwards: a name of 7 units needs 8. The clamp
            // keeps a negative error result from becoming a huge size.
            std::u16string text(static_cast<std::size_t>(std::max<LRESULT>(0, length)) + 1, u'\0');
            SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text.data()));
            text.resize(static_cast<std::size_t>(std::max<LRESULT>(0, length)));
            // The text is taken from the row, not from m_found by index, because sorting and the
            // added default entry make the two orders differ.
            m_name = text == kDefaultEntry ? std::u16string() : text;
            m_ok = true;
        }
        EndDialog(hwnd, IDOK);
    } else if (id == IDCANCEL) {
        m_ok = false;
        EndDialog(hwnd, IDCANCEL);
    }
    return 0;
}
