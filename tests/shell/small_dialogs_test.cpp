// The small dialogs driven as a user would: texts filled from their
// arguments, edited fields read back on OK and dropped on Cancel, the
// rename prompt renaming a layout object undoably, the SVG options' size
// text and settings.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/app/app_base.h"
#include "core/app/layout_history.h"
#include "core/io/registry_settings.h"
#include "core/text/language.h"
#include "layout/document/document.h"
#include "layout/document/document_shell.h"
#include "layout/document/layout_file.h"
#include "layout/objects/base/layout_object.h"
#include "platform/windows/dialog.h"
#include "shell/dialog.h"
#include "shell/small_dialogs.h"
#include "support/test_home.h"

#include <filesystem>
#include <fstream>

using namespace platform;

namespace {

// Reads the text of one child control straight from the dialog, so calling it inside an init hook
// shows what the dialog filled in before any edit.
std::u16string ItemText(HWND dialog, int id)
{
    std::u16string text;
    GetDlgItemString(dialog, id, text);
    return text;
}

// Posts the click instead of sending it: the message waits in the queue until the init hook has
// returned, so the dialog is fully set up when it handles the button. Sending it would try to end
// the dialog from inside its own initialisation.
void Press(HWND dialog, int id)
{
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

// Copies the list's texts out while the window exists, as the checks run after the dialog has
// closed. The outer index is the row and the inner one the column; an empty list gives an empty
// vector.
std::vector<std::vector<std::u16string>> Rows(HWND list, int columns)
{
    std::vector<std::vector<std::u16string>> rows;
    const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int r = 0; r < count; ++r) {
        rows.emplace_back();
        for (int c = 0; c < columns; ++c)
            rows.back().push_back(ListViewGetItemText(list, r, c));
    }
    return rows;
}

// Acts on every dialog once it is initialised; removed at the end.
struct HookScope {
    // The hook holds its own copy of act, but the lambdas passed in mostly capture by reference,
    // so the locals they write to have to be declared before the scope.
    explicit HookScope(std::function<void(HWND)> act)
    {
        SetDialogInitHookForTesting([act](CDialog&, HWND hwnd) { act(hwnd); });
    }
    // Clears the hook rather than putting back an earlier one, so two scopes must not overlap: the
    // end of the inner one would leave the outer one without its action.
    ~HookScope() { SetDialogInitHookForTesting(nullptr); }
};

} // namespace

TEST(RenameDialog, OkHandsBackTheEditedNameAndCancelKeepsTheOld)
{
    struct Case {
        const char* what;
        std::u16string typed;
        int button;
        // Counts UTF-16 units with the terminating 0. With 4, three units of text fit; "ab"
        // followed by a two-unit character would end on half of the pair, so only "ab" comes back.
        std::size_t capacity;
        bool ok;
        std::u16string result;
    };
    const Case cases[] = {
        {"ok", u"新しい駅", IDOK, 260, true, u"新しい駅"},
        {"cancel", u"新しい駅", IDCANCEL, 260, false, u"古い駅"},
        // Cut to the caller's buffer without splitting a surrogate pair.
        {"short buffer", u"ab\U0001F683c", IDOK, 4, true, u"ab"},
        {"empty name", u"", IDOK, 260, true, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::u16string shownName, caption;
        // Runs inside Run below, once per dialog. It reads the shown name before overwriting the
        // field, so shownName is what the dialog took from the buffer and not the typed text.
        HookScope hook([&](HWND hwnd) {
            shownName = ItemText(hwnd, CDlgRename::kNameEdit);
            char16_t title[64] = {};
            GetWindowTextW(hwnd, title, 64);
            caption = title;
            SetDlgItemTextW(hwnd, CDlgRename::kNameEdit, c.typed.c_str());
            Press(hwnd, c.button);
        });
        // Made anew for each case, so a name handed back by one case is not the old name of the
        // next.
        char16_t buffer[260] = u"古い駅";
        CDlgRename dialog(GetModuleHandleW(nullptr));
        EXPECT_EQ(dialog.Run(nullptr, buffer, c.capacity), c.ok);
        EXPECT_EQ(std::u16string(buffer), c.result);
        EXPECT_EQ(shownName, u"古い駅");
        EXPECT_EQ(caption, u"名前の変更");
    }
}

TEST(RenameDialog, RenamesALayoutObjectInOneUndoableStep)
{
    // The document asks through its shell, as the program's composition
    // root installs it.
    struct DialogShell : DocumentShellService {
        // Follows the contract the document relies on: true with the new text in name, or false
        // with name left as it was.
        bool AskObjectName(CKZRDocument&, CKZRData&, std::u16string& name) override
        {
            // The zero fill supplies the terminator behind the copied name, which the dialog needs
            // to read the buffer as a string.
            char16_t buffer[CDlgRename::kNameUnits] = {};
            std::copy(name.begin(), name.end(), buffer);
            CDlgRename dialog(GetModuleHandleW(nullptr));
            if (!dialog.Run(nullptr, buffer, CDlgRename::kNameUnits))
                return false;
            name = buffer;
            return true;
        }
    };
    // Installed before the document exists and removed only after the inner block has destroyed
    // it, so the document has a shell to ask for its whole life.
    SetDocumentShellService(std::make_unique<DialogShell>());
    {
        CKZRDocument document;
        document.NewLayout();
        CKZRData* layer = document.GetObjectList()->GetFirst();
        ASSERT_NE(layer, nullptr);
        const std::u16string before = layer->name;
        // A baseline, so the checks below count only the groups that the renames add, whatever
        // NewLayout has left in the undo list.
        const std::size_t groups = document.Undo().GetGroupCount();
        {
            HookScope hook([](HWND hwnd) {
                SetDlgItemTextW(hwnd, CDlgRename::kNameEdit, u"高架線レイヤー");
                Press(hwnd, IDOK);
            });
            // Reaches the dialog through the installed shell and returns once the hook's posted OK
            // has closed it, so the name can be checked right after.
            layer->EditName();
        }
        EXPECT_EQ(layer->name, u"高架線レイヤー");
        EXPECT_EQ(document.Undo().GetGroupCount(), groups + 1);
        // The same name again, or Cancel: nothing to undo.
        {
            // Presses OK without touching the field, so the dialog hands back the name the layer
            // already has.
            HookScope hook([](HWND hwnd) { Press(hwnd, IDOK); });
            layer->EditName();
        }
        {
            HookScope hook([](HWND hwnd) {
                SetDlgItemTextW(hwnd, CDlgRename::kNameEdit, u"取り消す名前");
                Press(hwnd, IDCANCEL);
            });
            layer->EditName();
        }
        EXPECT_EQ(document.Undo().GetGroupCount(), groups + 1);
        // A single undo has to bring back the first name. Had the unchanged or the cancelled
        // rename added a group, this step would have been spent on it.
        document.Undo().Undo();
        EXPECT_EQ(layer->name, before);
    }
    SetDocumentShellService(nullptr);
}

TEST(SvgDialog, ShowsTheOutputSizeAndStoresTheOptionsOnOk)
{
    // The output size is the layout size times the zoom in percent: 4000 x 150 / 100 = 6000 and
    // 3000 x 150 / 100 = 4500.
    EXPECT_EQ(CDlgSVG::SizeText(4000, 3000, 150), u"LAYOUT SIZE 4000 mm x 3000 mm\nOUTPUT SIZE 6000 mm x 4500 mm");
    // Drops an instance left by an earlier test, so the settings changed here start from a new
    // one; the call at the end does the same for later tests.
    CAppBase::DestroyInstance();
    CAppBase* app = CAppBase::Get();
    app->SetSvgZoom(150);
    app->SetSvgDispRail(true);
    app->SetSvgDispLine(false);
    struct Case {
        const char* what;
        const char16_t* typedZoom;
        int button;
        int zoomAfter;
        bool wiresAfter;
    };
    // The order matters, as the settings carry over from case to case. Cancel leaves 150 and the
    // lines off, OK stores 80 and turns them on, and the last case starts from 80 and keeps it
    // because its zoom field is empty.
    const Case cases[] = {
        {"cancel keeps all", u"80", IDCANCEL, 150, false},
        {"ok stores", u"80", IDOK, 80, true},
        {"a zoom that is no number keeps the old one", u"", IDOK, 80, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::u16string size, zoomShown;
        bool railShown = false;
        HookScope hook([&](HWND hwnd) {
            size = ItemText(hwnd, CDlgSVG::kSizeText);
            zoomShown = ItemText(hwnd, CDlgSVG::kZoomEdit);
            // Box 0 belongs to the rail flag, set to true above; the hook never changes it, so it
            // has to read checked in every case and the setting has to stay true.
            railShown = SendMessageW(GetDlgItem(hwnd, CDlgSVG::kFlagBoxes[0]), BM_GETCHECK, 0, 0) == BST_CHECKED;
            SetDlgItemTextW(hwnd, CDlgSVG::kZoomEdit, c.typedZoom);
            // Box 6 belongs to svgDispLine, which starts false. It is ticked in every case, so
            // only the button decides whether the setting changes.
            SendMessageW(GetDlgItem(hwnd, CDlgSVG::kFlagBoxes[6]), BM_SETCHECK, BST_CHECKED, 0);
            Press(hwnd, c.button);
        });
        // Taken before Run, which may store a new zoom: the field has to show the value from the
        // time of opening, 150 in the first two cases and 80 in the third.
        const int zoomBefore = app->Settings().svgZoom;
        CDlgSVG dialog(GetModuleHandleW(nullptr));
        EXPECT_EQ(dialog.Run(nullptr, 4000, 3000), c.button == IDOK);
        EXPECT_EQ(zoomShown, std::u16string(zoomBefore == 150 ? u"150" : u"80"));
        // The expected text holds the numbers for 150 percent only, so the case that opens at 80
        // is left out.
        if (zoomBefore == 150) {
            EXPECT_EQ(size, u"LAYOUT SIZE 4000 mm x 3000 mm\nOUTPUT SIZE 6000 mm x 4500 mm");
        }
        EXPECT_TRUE(railShown);
        EXPECT_EQ(app->Settings().svgZoom, c.zoomAfter);
        EXPECT_EQ(app->Settings().svgDispLine, c.wiresAfter);
        EXPECT_TRUE(app->Settings().svgDispRail);
    }
    CAppBase::DestroyInstance();
}

TEST(HistoryDialog, ListsNewestFirstAndHandsBackTheChosenRowsPath)
{
    CLayoutHistory history;
    SystemTime now{};
    GetUtcTime(now);
    // All three get the same time, so only the order of adding can put them newest first: row 0 is
    // c, row 1 is b and row 2 is a.
    for (const char16_t* name : {u"a", u"b", u"c"})
        history.Add(name, std::u16string(u"/layouts/") + name + u".kzrqj", true, now);
    struct Case {
        const char* what;
        int row;     // selected, -1: none
        int focused; // shown with the focus frame only, -1: none
        int button;
        bool ok;
        std::u16string path;
    };
    const Case cases[] = {
        {"second row", 1, -1, IDOK, true, u"/layouts/b.kzrqj"},
        // The list shows its first row focused once it has the focus: OK
        // opens the row with the focus frame.
        {"no row selected", -1, -1, IDOK, true, u"/layouts/c.kzrqj"},
        {"focused row only", -1, 1, IDOK, true, u"/layouts/b.kzrqj"},
        {"the selected row before the focused one", 2, 0, IDOK, true, u"/layouts/a.kzrqj"},
        {"cancel", 0, -1, IDCANCEL, false, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<std::u16string>> rows;
        HookScope hook([&](HWND hwnd) {
            HWND list = GetDlgItem(hwnd, CDlgHistory::kList);
            rows = Rows(list, CLayoutHistory::kColumnCount);
            EXPECT_EQ(ListViewGetColumnTitle(list, 4), u"Path");
            EXPECT_EQ(ListViewGetExtendedStyle(list), LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
            SendMessageW(list, LVM_SETSELECTIONMARK, static_cast<WPARAM>(c.row), 0);
            if (c.focused >= 0) {
                ListViewSetFocusedRow(list, c.focused);
                // Moving the focus frame must leave the selection mark alone, or the cases could
                // not tell a selected row from a focused one.
                EXPECT_EQ(SendMessageW(list, LVM_GETSELECTIONMARK, 0, 0), c.row);
            }
            Press(hwnd, c.button);
        });
        // Filled beforehand so that the cancel case, which expects an empty path, proves that Run
        // clears the argument even when nothing is chosen.
        std::u16string path = u"left over";
        CDlgHistory dialog(GetModuleHandleW(nullptr));
        EXPECT_EQ(dialog.Run(nullptr, history, path), c.ok);
        EXPECT_EQ(path, c.path);
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0][0], u"c");
        EXPECT_EQ(rows[0][4], u"/layouts/c.kzrqj");
        EXPECT_EQ(rows[2][4], u"/layouts/a.kzrqj");
    }
    // Without a layout in the history OK chooses nothing.
    HookScope hook([&](HWND hwnd) { Press(hwnd, IDOK); });
    CLayoutHistory empty;
    std::u16string path = u"left over";
    EXPECT_FALSE(CDlgHistory(GetModuleHandleW(nullptr)).Run(nullptr, empty, path));
    EXPECT_EQ(path, u"");
}

TEST(HistoryDialog, ReopensWhereAndAsLargeAsItWasClosed)
{
    // A fixed screen at 96 dpi with room for the enlarged dialog, so that the position and size
    // can be compared as plain pixels.
    SetScreensForTesting({TestScreen{RECT{0, 0, 1600, 1000}, RECT{0, 0, 1600, 1000}, 96}});
    // Zeros stand for nothing saved, which keeps values from an earlier run out of the first
    // opening.
    for (const char16_t* value : {u"DLGHIST_x0", u"DLGHIST_y0", u"DLGHIST_dx", u"DLGHIST_dy"})
        RegWriteDword(kProgramSubKey, value, 0);
    CLayoutHistory history;
    RECT first{}, second{}, listFirst{}, listSecond{};
    {
        // No saved size: the template's size; the user makes it larger.
        HookScope hook([&](HWND hwnd) {
            GetWindowRect(hwnd, &first);
            GetWindowRect(GetDlgItem(hwnd, CDlgHistory::kList), &listFirst);
            // Sizes are set relative to the first opening, so the test does not depend on the
            // template's dimensions. The dialog is then closed with Cancel, so the placement has
            // to be saved on that way out too.
            MoveWindow(hwnd, 120, 90, (first.right - first.left) + 200, (first.bottom - first.top) + 100, TRUE);
            Press(hwnd, IDCANCEL);
        });
        std::u16string path;
        CDlgHistory(GetModuleHandleW(nullptr)).Run(nullptr, history, path);
    }
    {
        // Only measures. The rectangles are read at initialisation, so the saved placement has to
        // be applied before the hook runs.
        HookScope hook([&](HWND hwnd) {
            GetWindowRect(hwnd, &second);
            GetWindowRect(GetDlgItem(hwnd, CDlgHistory::kList), &listSecond);
            Press(hwnd, IDCANCEL);
        });
        std::u16string path;
        CDlgHistory(GetModuleHandleW(nullptr)).Run(nullptr, history, path);
    }
    EXPECT_EQ(second.left, 120);
    EXPECT_EQ(second.top, 90);
    EXPECT_EQ(second.right - second.left, (first.right - first.left) + 200);
    EXPECT_EQ(second.bottom - second.top, (first.bottom - first.top) + 100);
    // The list grew with the dialog (to a pixel: the frame is rounded).
    EXPECT_NEAR(listSecond.right - listSecond.left, (listFirst.right - listFirst.left) + 200, 1);
    EXPECT_NEAR(listSecond.bottom - listSecond.top, (listFirst.bottom - listFirst.top) + 100, 1);
    ClearScreensForTesting();
}

TEST(LackDialog, ListsTheMissingPartsWithTheirPackagesOrDashes)
{
    GetLanguageDic()->LoadFromRegistry();
    CKZRDocument document;
    LayoutFileState& state = document.FileState();
    const auto entry = [](std::uint32_t part, std::int32_t package, std::u16string_view name, std::int32_t count) {
        UsedPartEntry e;
        e.partId = part;
        e.packageId = package;
        std::copy(name.begin(), name.end(), e.name);
        e.count = count;
        return e;
    };
    // Three outcomes in one list: package 7 is listed below and gives its name, part id 0 gets no
    // row at all, and package 99 is not listed and shows dashes.
    state.usedParts = {entry(1001, 7, u"駅舎", 3), entry(0, 7, u"設置済み", 5), entry(1002, 99, u"鉄橋", 1)};
    state.usedTrainParts = {entry(2001, 7, u"電車", 2)};
    UsedPackageEntry package;
    package.packageId = 7;
    std::u16string_view packageName = u"基本セット";
    std::copy(packageName.begin(), packageName.end(), package.name);
    state.usedPackages = {package};
    // A name field the file filled to its end has no terminating 0.
    std::fill(std::begin(state.usedTrainParts[0].name), std::end(state.usedTrainParts[0].name), u'車');

    // Both buttons run over the same document, so the second run has to list the same rows after
    // whatever the first one did to the entries.
    for (int button : {IDCANCEL, IDOK}) {
        SCOPED_TRACE(button);
        std::vector<std::vector<std::u16string>> rows;
        std::vector<std::u16string> titles;
        HookScope hook([&](HWND hwnd) {
            HWND list = GetDlgItem(hwnd, CDlgLack::kList);
            rows = Rows(list, 3);
            for (int c = 0; c < 3; ++c)
                titles.push_back(ListViewGetColumnTitle(list, c));
            Press(hwnd, button);
        });
        EXPECT_EQ(CDlgLack(GetModuleHandleW(nullptr)).Run(nullptr, document), button == IDOK);
        EXPECT_EQ(titles, (std::vector<std::u16string>{u"部品", u"パッケージ", u"個数"}));
        // Four entries give three rows, the parts first and the train parts after them. The full
        // name field comes out as exactly 64 units, so reading has to stop at the end of the
        // field.
        const std::vector<std::vector<std::u16string>> expected = {
            {u"駅舎", u"基本セット", u"3"},
            {u"鉄橋", u"----", u"1"},
            {std::u16string(64, u'車'), u"基本セット", u"2"},
        };
        EXPECT_EQ(rows, expected);
    }
    // The entry was made with package 99; after the two runs its id is 0.
    EXPECT_EQ(state.usedParts[2].packageId, 0) << "a package the layout does not list";
}

TEST(LanguageDialog, OffersTheFolderFilesAndTheBuiltInJapanese)
{
    const std::filesystem::path folder = kzr_test::TestHome() / "language";
    std::filesystem::create_directories(folder);
    GetLanguageDic()->SetFolder(folder.u16string() + u"/");
    struct Case {
        const char* what;
        std::vector<const char*> files;
        std::u16string current;
        std::vector<std::u16string> listed;
        int selected;
        // The marker is -2 because -1 already has a meaning for a list box: no row selected.
        int choose; // -2: keep the selection
        int button;
        bool ok;
        std::u16string result;
    };
    // Files stay in the folder from case to case, so the case without files has to come first and
    // the later ones need no files of their own. Names are listed without their extension and
    // regardless of case: deutsch comes before English, though a capital E has the lower code.
    const Case cases[] = {
        {"no language files", {}, u"", {u"[default(Japanese)]"}, 0, -2, IDOK, true, u""},
        {"files, current selected",
         {"English.xml", "deutsch.xml"},
         u"English",
         {u"[default(Japanese)]", u"deutsch", u"English"},
         2,
         -2,
         IDOK,
         true,
         u"English"},
        {"choose the default", {}, u"English", {u"[default(Japanese)]", u"deutsch", u"English"}, 2, 0, IDOK, true, u""},
        {"nothing selected",
         {},
         u"Français",
         {u"[default(Japanese)]", u"deutsch", u"English"},
         -1,
         -2,
         IDOK,
         false,
         u"Français"},
        {"cancel", {}, u"English", {u"[default(Japanese)]", u"deutsch", u"English"}, 2, 1, IDCANCEL, false, u"English"},
    };
    // A folder named like a dictionary is not one.
    std::filesystem::create_directories(folder / "folder.xml");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* f : c.files)
            std::ofstream(folder / f) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        std::vector<std::u16string> listed;
        // A value that no case expects, so a hook that never ran cannot pass as "no row selected".
        int selected = -3;
        HookScope hook([&](HWND hwnd) {
            HWND list = GetDlgItem(hwnd, CDlgSelectLANG::kList);
            const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
            for (int i = 0; i < count; ++i) {
                char16_t text[128] = {};
                SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
                listed.push_back(text);
            }
            selected = static_cast<int>(SendMessageW(list, LB_GETCURSEL, 0, 0));
            if (c.choose != -2)
                SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(c.choose), 0);
            Press(hwnd, c.button);
        });
        // Run takes the current language in name and writes the choice back to it. Row 0, the
        // built-in Japanese, gives an empty name; with no row selected OK returns false and the
        // name stays.
        std::u16string name = c.current;
        EXPECT_EQ(CDlgSelectLANG(GetModuleHandleW(nullptr)).Run(nullptr, name), c.ok);
        EXPECT_EQ(listed, c.listed);
        EXPECT_EQ(selected, c.selected);
        EXPECT_EQ(name, c.result);
    }
    // The dictionary outlives this test, so the test's folder is taken out of it again.
    GetLanguageDic()->SetFolder(u"");
}
