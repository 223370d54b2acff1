// CMainWin: the staged start-up, the command table (every command reaches
// its action or is listed as not built), closing with unsaved changes,
// hand-overs queued until the start-up is complete, dropped files, and the
// messages of failed opens. Message boxes and file dialogs answer through
// injected functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core/app/app_base.h"
#include "core/app/script_trust.h"
#include "core/image/bitmap_utils.h"
#include "core/io/registry_settings.h"
#include "core/text/language.h"
#include "core/text/ui_text.h"
#include "layout/document/core/app_documents.h"
#include "layout/document/core/document.h"
#include "layout/document/file/layout_file.h"
#include "layout/objects/base/services/object_panel_services.h"
#include "layout/objects/base/services/object_services.h"
#include "layout/parts/parts_catalog.h"
#include "platform/encoding/utf.h"
#include "platform/files/paths.h"
#include "platform/input/keys.h"
#include "platform/paint/bitmap.h"
#include "platform/system/desktop.h"
#include "platform/windows/drop_files.h"
#include "platform/windows/file_dialog.h"
#include "platform/windows/menu.h"
#include "platform/windows/message_box.h"
#include "platform/windows/window.h"
#include "platform/windows/window_testing.h"
#include "shell/dialog.h"
#include "shell/document_window.h"
#include "shell/imgui_widgets.h"
#include "shell/main_win.h"
#include "shell/main_win_commands.h"
#include "shell/palettes.h"
#include "shell/recovery_copies.h"
#include "shell/window_ruler.h"
#include "shell/window_tab.h"
#include "shell/window_toolbox.h"
#include "support/file_bytes.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/pump_messages.h"
#include "support/test_home.h"

using namespace platform;

namespace {

int g_answer = IDCANCEL;
int g_boxes = 0;
std::u16string g_lastBoxText;
// Answers given in turn before g_answer, and every text asked, in order.
std::deque<int> g_answers;
std::vector<std::u16string> g_boxTexts;
// The answers the next start's boxes get (SetUp clears g_answers).
std::deque<int> g_answersAtStart;

int AnswerBox(const void*, std::u16string_view text, std::u16string_view, unsigned)
{
    ++g_boxes;
    g_lastBoxText = std::u16string(text);
    g_boxTexts.push_back(g_lastBoxText);
    if (!g_answers.empty()) {
        const int answer = g_answers.front();
        g_answers.pop_front();
        return answer;
    }
    return g_answer;
}

bool Has(const std::u16string& text, std::u16string_view part)
{
    return text.find(part) != std::u16string::npos;
}

using kzr_test::PumpUntil;

class MainWinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CAppBase::DestroyInstance();
        // The built-in texts, as the entry routine starts them.
        GetLanguageDic()->LoadFromRegistry();
        CKZRDocument::RegisterWithApp();
        SetFileDialogFunction([this](const FileDialogRequest& request, std::u16string& path) {
            ++dialogs;
            lastDialog = request;
            path = dialogAnswer;
            return !dialogAnswer.empty();
        });
        g_boxes = 0;
        g_answer = IDCANCEL;
        g_answers.assign(g_answersAtStart.begin(), g_answersAtStart.end());
        g_answersAtStart.clear();
        g_boxTexts.clear();
        main = std::make_unique<CMainWin>(GetModuleHandleW(nullptr));
        hwnd = main->CreateMainWindow();
        ASSERT_NE(hwnd, nullptr);
        // After the first window: the window layer installs its own box then.
        SetMessageBoxFunction(&AnswerBox);
        ShowWindow(hwnd, SW_SHOW);
        ASSERT_TRUE(PumpUntil([&] { return main->IsStartUpComplete(); }));
    }

    void TearDown() override
    {
        if (IsWindow(hwnd))
            DestroyWindow(hwnd);
        PumpUntil([] { return false; }, 20);
        main.reset();
        CAppBase::DestroyInstance();
        SetFileDialogFunction(nullptr);
        AllowDialogsForTesting();
    }

    void Command(int id) { SendMessageW(hwnd, WM_COMMAND, static_cast<WPARAM>(id), 0); }

    CKZRDocument* NewModifiedDocument()
    {
        CKZRDocument* doc = NewDocument(*CAppBase::Get());
        CAppBase::Get()->SelectDocument(doc->GetDocumentNumber());
        doc->Undo().MarkModified();
        return doc;
    }

    std::filesystem::path WriteFile(const char* name, const std::string& bytes)
    {
        std::filesystem::path p = kzr_test::TestHome() / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

    // What the recovery box is asked to do, in order, and what it offered.
    struct RecoveryBoxSteps {
        std::vector<std::pair<int, int>> commands; // (button, row)
        std::vector<RecoveryCopy> offered;
        bool shown = false;
        void Open(int row) { commands.emplace_back(CDlgRecovery::kOpen, row); }
        void Remove(int row) { commands.emplace_back(CDlgRecovery::kRemove, row); }
        void Close() { commands.emplace_back(IDCANCEL, 0); }
    };

    // Starts the window again; its recovery box takes the steps' buttons,
    // and its questions are answered from g_answersAtStart.
    void StartWithRecoveryBox(RecoveryBoxSteps& steps)
    {
        steps.shown = false;
        steps.offered.clear();
        SetDialogInitHookForTesting([&steps](CDialog& dialog, HWND box) {
            auto* recovery = dynamic_cast<CDlgRecovery*>(&dialog);
            if (!recovery)
                return;
            steps.shown = true;
            steps.offered = recovery->GetCopies();
            for (const auto& [button, row] : steps.commands) {
                PostMessageW(GetDlgItem(box, CDlgRecovery::kList), LB_SETCURSEL, static_cast<WPARAM>(row), 0);
                PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
            }
        });
        SetUp();
        PumpUntil([&] { return steps.shown; });
        SetDialogInitHookForTesting(nullptr);
    }

    std::unique_ptr<CMainWin> main;
    HWND hwnd = nullptr;
    int dialogs = 0;
    FileDialogRequest lastDialog;
    std::u16string dialogAnswer;
};

bool IsOpenFailureText(const std::u16string& text)
{
    for (const char16_t* t :
         {u"レイアウトファイルを開けません", u"古いレイアウトファイルです", u"レイアウトファイルではありません",
          u"新しいレイアウトファイルです。開けません。", u"読み込みを中止しました。"})
        if (text == t)
            return true;
    return false;
}

TEST_F(MainWinTest, StartUpEnablesToolsAndPublishesTheWindow)
{
    EXPECT_TRUE(main->AreToolsEnabled());
    EXPECT_EQ(GetMainWin(*CAppBase::Get()), main.get());
    EXPECT_NE(main->GetRulerH(), nullptr);
    EXPECT_NE(main->GetRulerV(), nullptr);
    EXPECT_NE(GetClipDocument(*CAppBase::Get()), nullptr);
    EXPECT_EQ(main->GetStatusText(), u"初期化完了");
    // The menu bar takes the top of the frame; the tab strip starts below
    // it and the rulers below the strip.
    RECT client;
    GetClientRect(hwnd, &client);
    EXPECT_GT(client.top, 0);
    ASSERT_NE(main->GetTabStrip(), nullptr);
    auto topOf = [&](HWND child) {
        RECT r;
        GetWindowRect(child, &r);
        POINT origin{r.left, r.top};
        ScreenToClient(hwnd, &origin);
        return origin.y;
    };
    EXPECT_EQ(topOf(main->GetTabStrip()->GetHandle()), client.top);
    EXPECT_EQ(topOf(main->GetRulerH()->GetHandle()), client.top + main->GetTabStrip()->GetHeight());
    // The start-up's messages went to the strip's status line.
    EXPECT_EQ(main->GetTabStrip()->GetMessage(), u"初期化完了");
}

TEST_F(MainWinTest, MenuBarCarriesTheLanguageTextsAndGreysWhatIsNotBuilt)
{
    HMENU menu = GetMenu(hwnd);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(GetMenuItemCount(menu), 6);
    char16_t text[64];
    GetMenuStringW(menu, 0, text, 64, MF_BYPOSITION);
    EXPECT_EQ(std::u16string(text), UiTextW[1858]);
    GetMenuStringW(menu, 32778, text, 64, MF_BYCOMMAND);
    EXPECT_EQ(std::u16string(text), u"最近開いたレイアウト");
    for (const MainMenuEntry& e : MainMenuEntries()) {
        if (e.bar || !e.id)
            continue;
        const UINT state = GetMenuState(menu, static_cast<UINT>(e.id), MF_BYCOMMAND);
        ASSERT_NE(state, 0xFFFFFFFFu) << e.id;
        EXPECT_EQ((state & MF_GRAYED) != 0, UnavailableCommandOwner(e.id) != nullptr) << e.id;
    }
    // A greyed item cannot be chosen; a built one posts its command.
    EnableMenuItem(menu, 32855, MF_BYCOMMAND | MF_GRAYED);
    EXPECT_FALSE(ChooseMenuItemForTesting(hwnd, 32855));
    dialogAnswer.clear();
    EXPECT_TRUE(ChooseMenuItemForTesting(hwnd, 32776));
    PumpUntil([&] { return dialogs > 0; });
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(lastDialog.title, UiTextW[1799]);
    EXPECT_TRUE(lastDialog.fileMustExist);
}

// Every id of the menu, the tool box and the key table either reaches its
// action or is listed as not built, and invoking a listed one is not silent.
TEST_F(MainWinTest, EveryCommandIsReachableOrListedAsNotBuilt)
{
    g_answer = IDNO;
    dialogAnswer.clear();
    // The program's own dialogs (About, recent layouts, language) open and
    // are cancelled.
    std::vector<int> dialogsOpened;
    SetDialogInitHookForTesting([&](CDialog&, HWND dialog) {
        dialogsOpened.push_back(0);
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    for (int id : AllMainCommandIds()) {
        if (id == 32790) // ends the program; tested on its own
            continue;
        main->SetStatusText(u"", 0.0f);
        Command(id);
        ASSERT_TRUE(IsWindow(hwnd)) << id;
        const char16_t* owner = UnavailableCommandOwner(id);
        const std::u16string& status = main->GetStatusText();
        if (owner)
            EXPECT_EQ(status, u"Not available yet (" + std::u16string(owner) + u")") << id;
        else {
            EXPECT_EQ(status.rfind(u"Not available", 0), std::u16string::npos) << id;
        }
    }
    SetDialogInitHookForTesting(nullptr);
    // About and the language; the recent layouts come through the
    // application's dialog service, which only the program installs.
    EXPECT_EQ(dialogsOpened.size(), 2u);
}

// The texts of commands 32824 to 32827, which this menu does not hold, are
// in the language table all the same (language files name them); putting
// them on the menu adds nothing.
TEST_F(MainWinTest, LanguageTableCarriesTheTextsOfFourCommandsTheMenuLacks)
{
    const std::vector<MenuTextRow>& rows = MenuTextRows();
    const std::pair<int, int> extra[] = {{32824, 1885}, {32825, 1886}, {32826, 1887}, {32827, 1888}};
    const char16_t* texts[] = {u"作品管理", u"作品公開", u"試験運転", u"クラウドビュワー"};
    HMENU menu = GetMenu(hwnd);
    ASSERT_NE(menu, nullptr);
    for (std::size_t i = 0; i < std::size(extra); ++i) {
        const auto [id, number] = extra[i];
        const auto row = std::find_if(rows.begin(), rows.end(), [id = id](const MenuTextRow& r) { return r.id == id; });
        ASSERT_NE(row, rows.end()) << id;
        EXPECT_EQ(row->uiText, number);
        EXPECT_EQ(UiTextW[static_cast<std::size_t>(number)], texts[i]);
        EXPECT_EQ(GetMenuState(menu, static_cast<UINT>(id), MF_BYCOMMAND), 0xFFFFFFFFu) << id;
    }
    // Every item of the menu with a text has its row.
    for (const MainMenuEntry& e : MainMenuEntries())
        if (!e.bar && e.id && e.uiText) {
            EXPECT_NE(std::find_if(rows.begin(), rows.end(), [&](const MenuTextRow& r) { return r.id == e.id; }),
                      rows.end())
                << e.id;
        }
    main->ApplyLanguageTexts();
    const int items = GetMenuItemCount(menu);
    EXPECT_EQ(items, 6);
    for (const auto& [id, number] : extra)
        EXPECT_EQ(GetMenuState(menu, static_cast<UINT>(id), MF_BYCOMMAND), 0xFFFFFFFFu) << id;
}

// The end of the update check gives back every docked window the start-up
// disabled or might have: the tool box, the tab strip, both rulers and both
// trees.
TEST_F(MainWinTest, FinishingTheUpdateCheckEnablesEveryDockedWindow)
{
    main->EnableToolWindows(false);
    ASSERT_NE(main->GetTabStrip(), nullptr);
    const HWND docked[] = {main->GetTabStrip()->GetHandle(), main->GetRulerH()->GetHandle(),
                           main->GetRulerV()->GetHandle()};
    for (HWND window : docked)
        EnableWindow(window, FALSE);
    ASSERT_FALSE(main->GetLayerPalette()->GetTreeWindow()->IsInputEnabled());
    ASSERT_FALSE(main->GetPartsPalette()->GetTreeWindow()->IsInputEnabled());
    main->FinishUpdateCheck();
    // Stage 2 has run already: it does not come again.
    KillTimer(hwnd, CMainWin::kTimerStage2);
    EXPECT_TRUE(main->AreToolsEnabled());
    EXPECT_TRUE(main->GetToolBox()->IsEnabled());
    for (HWND window : docked)
        EXPECT_TRUE(IsWindowEnabled(window));
    EXPECT_TRUE(main->GetLayerPalette()->GetTreeWindow()->IsInputEnabled());
    EXPECT_TRUE(main->GetPartsPalette()->GetTreeWindow()->IsInputEnabled());
}

TEST_F(MainWinTest, CommandsAreIgnoredWhileToolsAreDisabled)
{
    main->EnableToolWindows(false);
    dialogAnswer.clear();
    Command(32776);
    EXPECT_EQ(dialogs, 0);
    main->EnableToolWindows(true);
    Command(32776);
    EXPECT_EQ(dialogs, 1);
}

TEST_F(MainWinTest, ShortcutKeysFollowTheKeyTable)
{
    struct Case {
        int key;
        bool ctrl, shift, alt;
        int id;
    };
    const Case cases[] = {
        {'S', true, false, false, 32780},
        {'S', true, true, false, 32782},
        {'G', true, true, false, 32898},
        {'G', true, false, false, 32897},
        {VK_DELETE, false, false, false, 32808},
        {'S', true, false, true, 0},  // Alt held: not Ctrl
        {'Q', true, false, false, 0}, // other letters do nothing
        {VK_DELETE, true, false, false, 0},
        {'S', false, false, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShortcutCommand(c.key, c.ctrl, c.shift, c.alt), c.id) << c.key << c.ctrl << c.shift << c.alt;
    // While a text field of a panel has the keyboard, its copy, paste, undo
    // and delete stay in the field; only Ctrl+S saves.
    const Case typing[] = {
        {'S', true, false, false, 32780}, {'C', true, false, false, 0},        {'V', true, false, false, 0},
        {'Z', true, false, false, 0},     {VK_DELETE, false, false, false, 0}, {'S', true, true, false, 0},
    };
    for (const Case& c : typing)
        EXPECT_EQ(ShortcutCommand(c.key, c.ctrl, c.shift, c.alt, true), c.id) << c.key << c.ctrl << c.shift;
}

// Commands 32888 and 32890 ask about unsaved changes as the frame's close
// does, instead of dropping them.
TEST_F(MainWinTest, ClosingWithUnsavedChangesAsks)
{
    CAppBase* app = CAppBase::Get();
    CKZRDocument* doc = NewModifiedDocument();
    const int id = doc->GetDocumentNumber();

    g_answer = IDCANCEL;
    Command(32888);
    EXPECT_EQ(g_boxes, 1);
    EXPECT_EQ(g_lastBoxText, UiTextW[1787]);
    EXPECT_NE(FindDocument(*app, id), nullptr);

    Command(32890);
    EXPECT_EQ(g_boxes, 2);
    EXPECT_NE(FindDocument(*app, id), nullptr);

    g_answer = IDOK;
    Command(32890);
    EXPECT_EQ(FindDocument(*app, id), nullptr);

    // Unchanged layouts close without a question.
    CKZRDocument* clean = NewDocument(*app);
    app->SelectDocument(clean->GetDocumentNumber());
    g_boxes = 0;
    Command(32888);
    EXPECT_EQ(g_boxes, 0);
    EXPECT_EQ(app->CountDocuments(), 0);
}

TEST_F(MainWinTest, FrameCloseAsksOnlyWithUnsavedChangesAndCancelKeepsIt)
{
    NewModifiedDocument();
    g_answer = IDCANCEL;
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(g_boxes, 1);
    g_answer = IDOK;
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(CAppBase::Get()->CountDocuments(), 0);
}

TEST_F(MainWinTest, ExitCommandAsksAndNoKeepsTheProgram)
{
    NewModifiedDocument();
    g_answer = IDNO;
    Command(32790);
    EXPECT_EQ(g_lastBoxText, UiTextW[1797]);
    EXPECT_TRUE(IsWindow(hwnd));
    // Yes to closing the layouts, OK to dropping the changes.
    g_answers = {IDYES, IDOK};
    Command(32790);
    EXPECT_FALSE(IsWindow(hwnd));
}

// Quit asks only when a layout is open, and a layout with unsaved changes
// is asked about as closing its tab does, even right after a failed save.
TEST_F(MainWinTest, QuitAsksOnlyWithALayoutAndNamesUnsavedChanges)
{
    struct Case {
        const char* what;
        int layouts; // 0 none, 1 unchanged, 2 modified, 3 modified after a failed save
        std::deque<int> answers;
        std::vector<std::u16string> asked;
        bool ends;
    };
    const std::u16string closeOpen = UiTextW[1797], closeEdited = u"編集中のレイアウトを閉じますか？";
    const Case cases[] = {
        {"no layout", 0, {}, {}, true},
        {"unchanged layout", 1, {IDYES}, {closeOpen}, true},
        {"unchanged layout, no", 1, {IDNO}, {closeOpen}, false},
        {"modified layout, cancel", 2, {IDYES, IDCANCEL}, {closeOpen, closeEdited}, false},
        {"modified layout, ok", 2, {IDYES, IDOK}, {closeOpen, closeEdited}, true},
        {"after a failed save", 3, {IDYES, IDCANCEL}, {closeOpen, closeEdited}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        CAppBase* app = CAppBase::Get();
        if (c.layouts == 1)
            app->SelectDocument(NewDocument(*app)->GetDocumentNumber());
        if (c.layouts >= 2)
            NewModifiedDocument();
        if (c.layouts == 3) {
            dialogAnswer = (kzr_test::TestHome() / "no_such_folder" / "lost.kzrqj").u16string();
            g_answers = {IDOK};
            Command(32782);
            ASSERT_EQ(g_boxTexts.size(), 1u);
            EXPECT_TRUE(Has(g_boxTexts[0], u"レイアウトを保存できませんでした"));
        }
        g_answers = c.answers;
        g_boxTexts.clear();
        Command(32790);
        ASSERT_EQ(g_boxTexts.size(), c.asked.size());
        for (std::size_t i = 0; i < g_boxTexts.size(); ++i)
            EXPECT_EQ(g_boxTexts[i], c.asked[i]) << i;
        EXPECT_EQ(!IsWindow(hwnd), c.ends);
        if (!c.ends) {
            EXPECT_EQ(app->CountDocuments(), 1);
        }
    }
}

// Failed opens are shown in a message the user dismisses, with the reason;
// a layout cut short is "damaged". None of them uses up a new layout's
// number.
TEST_F(MainWinTest, OpenFailuresAreShownWithTheirReasonAndKeepTheNewLayoutNumbers)
{
    CAppBase* app = CAppBase::Get();
    CKZRDocument* whole = NewDocument(*app);
    const std::filesystem::path saved = kzr_test::TestHome() / "whole.kzrqj";
    ASSERT_EQ(SaveLayoutFile(*whole, saved.u16string()), S_OK);
    const int firstNumber = whole->GetDocumentNumber();
    app->DeleteDocument(firstNumber);
    std::string bytes;
    {
        std::ifstream in(saved, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(bytes.size(), 40u);
    struct Case {
        const char* what;
        std::filesystem::path path;
        std::u16string headline;
        std::u16string reason;
    };
    const Case cases[] = {
        {"missing folder", kzr_test::TestHome() / "no folder" / "a.kzrqj", u"レイアウトファイルを開けません",
         u"フォルダーがありません"},
        {"missing file", kzr_test::TestHome() / "absent.kzrqj", u"レイアウトファイルを開けません",
         u"ファイルがありません"},
        {"empty file", WriteFile("empty.kzrqj", ""), u"レイアウトファイルではありません", u"ファイルが空です"},
        {"not a layout", WriteFile("text.kzrqj", "hello, world\n"), u"レイアウトファイルではありません", u""},
        {"cut short", WriteFile("cut.kzrqj", bytes.substr(0, bytes.size() / 2)), u"レイアウトファイルが壊れています",
         u"途中で切れている"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_boxTexts.clear();
        main->SetStatusText(u"", 0.0f);
        EXPECT_EQ(main->OpenLayout(c.path.u16string()), E_FAIL);
        ASSERT_EQ(g_boxTexts.size(), 1u);
        EXPECT_TRUE(Has(g_boxTexts[0], c.headline)) << platform::Utf16ToUtf8(g_boxTexts[0]);
        EXPECT_TRUE(Has(g_boxTexts[0], c.reason)) << platform::Utf16ToUtf8(g_boxTexts[0]);
        EXPECT_TRUE(Has(g_boxTexts[0], c.path.u16string()));
        EXPECT_FALSE(main->GetStatusText().empty());
        EXPECT_EQ(app->CountDocuments(), 0);
    }
    // The next new layout takes the number after the last layout made.
    CKZRDocument* next = NewDocument(*app);
    EXPECT_EQ(next->GetTitle(), u"New_Layout_" + platform::Utf8ToUtf16(std::to_string(firstNumber + 1)));
}

// A hand-over arriving while a layout is being edited opens; one that
// cannot be opened is said; one arriving while the tools are disabled waits
// for them.
TEST_F(MainWinTest, HandOversOpenWhileEditingAndRefusalsAreSaid)
{
    CAppBase* app = CAppBase::Get();
    NewModifiedDocument();
    const auto writeLayout = [&](const char* name) {
        CKZRDocument* doc = NewDocument(*app);
        const std::filesystem::path path = kzr_test::TestHome() / name;
        EXPECT_EQ(SaveLayoutFile(*doc, path.u16string()), S_OK);
        app->DeleteDocument(doc->GetDocumentNumber());
        return path.u16string();
    };
    const std::u16string first = writeLayout("handed first.kzrqj");
    main->QueueHandOver(first);
    EXPECT_TRUE(PumpUntil([&] { return app->IsLayoutOpen(first); }));
    EXPECT_EQ(app->CountDocuments(), 2);

    // The same layout again: it is already open, and the user is told.
    main->SetStatusText(u"", 0.0f);
    main->QueueHandOver(first);
    PumpUntil([&] { return !main->GetStatusText().empty(); });
    EXPECT_TRUE(Has(main->GetStatusText(), u"すでに開いています"));
    EXPECT_EQ(app->CountDocuments(), 2);

    g_boxTexts.clear();
    main->QueueHandOver(u"/tmp/notes.txt");
    PumpUntil([&] { return !g_boxTexts.empty(); });
    ASSERT_EQ(g_boxTexts.size(), 1u);
    EXPECT_TRUE(Has(g_boxTexts[0], u"/tmp/notes.txt"));

    const std::u16string second = writeLayout("handed second.kzrqj");
    main->EnableToolWindows(false);
    main->QueueHandOver(second);
    PumpUntil([] { return false; }, 200);
    EXPECT_FALSE(app->IsLayoutOpen(second));
    main->EnableToolWindows(true);
    EXPECT_TRUE(PumpUntil([&] { return app->IsLayoutOpen(second); }));
}

// The open and save dialogs start in the folder last used while it exists,
// else in Documents; never in the folder the program was started from.
TEST_F(MainWinTest, FileDialogsStartInTheLastFolderOrDocuments)
{
    CAppBase* app = CAppBase::Get();
    const std::filesystem::path documents = platform::Utf16ToUtf8(platform::DocumentsFolder());
    std::filesystem::create_directories(documents);
    const std::filesystem::path used = kzr_test::TestHome() / "used folder";
    std::filesystem::create_directories(used);
    struct Case {
        const char* what;
        std::u16string lastFolder;
        std::filesystem::path expected;
    } cases[] = {
        {"last folder", used.u16string() + u"/", used},
        {"last folder gone", (kzr_test::TestHome() / "gone").u16string() + u"/", documents},
    };
    dialogAnswer.clear();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app->SetLastFolder(c.lastFolder);
        for (int command : {32776, 32782}) {
            if (command == 32782)
                app->SelectDocument(NewDocument(*app)->GetDocumentNumber());
            lastDialog = FileDialogRequest{};
            Command(command);
            EXPECT_TRUE(std::filesystem::equivalent(platform::Utf16ToUtf8(lastDialog.initialFolder), c.expected))
                << command << " " << platform::Utf16ToUtf8(lastDialog.initialFolder);
        }
    }
}

// The desktop's end (SIGTERM, SIGHUP) asks nothing: unsaved layouts go to
// recovery copies beside their files, or in the data folder for a layout
// never saved, the window closes, and the next start says where they are.
TEST_F(MainWinTest, EndByTheDesktopWritesRecoveryCopiesAndAsksNothing)
{
    CAppBase* app = CAppBase::Get();
    CKZRDocument* saved = NewModifiedDocument();
    const std::filesystem::path savedPath = kzr_test::TestHome() / "edited.kzrqj";
    ASSERT_EQ(SaveLayoutFile(*saved, savedPath.u16string()), S_OK);
    saved->Undo().MarkModified();
    CKZRDocument* unsaved = NewModifiedDocument();
    const std::u16string unsavedTitle = unsaved->GetTitle();
    app->SelectDocument(NewDocument(*app)->GetDocumentNumber()); // unchanged: no copy

    const std::vector<std::u16string> copies = main->EndWithoutAsking();
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(g_boxes, 0);
    const std::filesystem::path besideIt = kzr_test::TestHome() / "edited.recovery.kzrqj";
    const std::filesystem::path inDataFolder = std::filesystem::path(platform::Utf16ToUtf8(platform::AppDataFolder())) /
                                               "oteran/kzrqj/recovery" /
                                               (platform::Utf16ToUtf8(unsavedTitle) + ".recovery.kzrqj");
    for (const std::filesystem::path& copy : {besideIt, inDataFolder}) {
        ASSERT_TRUE(std::filesystem::exists(copy)) << copy;
        CKZRDocument reopened;
        reopened.ResetForLoad();
        EXPECT_EQ(OpenLayoutFile(reopened, copy.u16string()), kLayoutOpenOk) << copy;
    }
    // No question holds the window: it closes.
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }));
    EXPECT_EQ(g_boxes, 0);

    // A second end does not replace the copies the first one left.
    CKZRDocument again;
    again.StoreTitle(unsavedTitle.c_str());
    EXPECT_EQ(std::filesystem::path(platform::Utf16ToUtf8(CMainWin::RecoveryCopyPath(again))).filename().string(),
              platform::Utf16ToUtf8(unsavedTitle) + "-2.recovery.kzrqj");

    // The next start offers both copies; closed with neither opened nor
    // removed, they are offered again by the start after.
    AllowDialogsForTesting();
    TearDown();
    RecoveryBoxSteps steps;
    steps.Close();
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        steps.offered.clear();
        StartWithRecoveryBox(steps);
        ASSERT_TRUE(steps.shown);
        const std::vector<RecoveryCopy> expected = {{besideIt.u16string(), savedPath.u16string()},
                                                    {inDataFolder.u16string(), u""}};
        EXPECT_TRUE(std::is_permutation(steps.offered.begin(), steps.offered.end(), expected.begin(), expected.end()));
        TearDown();
    }
}

// The recovery box opens a copy as the layout it belongs to, with unsaved
// changes; saving the layout writes its own file and the copy goes. A
// layout opened from a copy that the desktop ends again goes back to the
// same copy instead of a second one.
TEST_F(MainWinTest, RecoveryBoxOpensACopyAsItsLayoutAndTheCopyGoesWhenItIsSaved)
{
    const std::filesystem::path original = kzr_test::TestHome() / "opened.kzrqj";
    const std::filesystem::path copy = kzr_test::TestHome() / "opened.recovery.kzrqj";
    CKZRDocument* edited = NewModifiedDocument();
    ASSERT_EQ(SaveLayoutFile(*edited, original.u16string()), S_OK);
    const std::string savedBytes = kzr_test::ReadFileBytes(original);
    edited->Undo().MarkModified();
    ASSERT_EQ(main->EndWithoutAsking(), std::vector<std::u16string>{copy.u16string()});
    TearDown();

    RecoveryBoxSteps steps;
    steps.Open(0);
    StartWithRecoveryBox(steps);
    ASSERT_EQ(steps.offered.size(), 1u);
    CKZRDocument* opened = GetCurrentDocument(*CAppBase::Get());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->GetLayoutPath(), original.u16string());
    EXPECT_TRUE(opened->Undo().IsModified());
    EXPECT_EQ(kzr_test::ReadFileBytes(original), savedBytes);
    // Until the layout is saved or closed the copy stays, and the desktop's
    // end writes the layout to that same copy.
    EXPECT_TRUE(std::filesystem::exists(copy));
    ASSERT_EQ(main->EndWithoutAsking(), std::vector<std::u16string>{copy.u16string()});
    EXPECT_FALSE(std::filesystem::exists(kzr_test::TestHome() / "opened.recovery.bak"));
    EXPECT_FALSE(std::filesystem::exists(kzr_test::TestHome() / "opened-2.recovery.kzrqj"));
    EXPECT_EQ(ReadRecoveryCopies(), (std::vector<RecoveryCopy>{{copy.u16string(), original.u16string()}}));
    AllowDialogsForTesting();
    TearDown();

    StartWithRecoveryBox(steps);
    ASSERT_EQ(steps.offered.size(), 1u);
    ASSERT_EQ(main->SaveLayout(), S_OK);
    EXPECT_NE(kzr_test::ReadFileBytes(original), savedBytes);
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_TRUE(ReadRecoveryCopies().empty());
    EXPECT_FALSE(GetCurrentDocument(*CAppBase::Get())->Undo().IsModified());
}

// Remove asks first: Cancel keeps the copy, OK deletes its file and takes it
// out of the box and the list; the copy left is offered at the next start.
// A layout opened from a copy and closed without saving (after the
// question) lets its copy go too.
TEST_F(MainWinTest, RecoveryBoxRemovesACopyAfterAskingAndAClosedLayoutLetsItsCopyGo)
{
    NewModifiedDocument();
    NewModifiedDocument();
    const std::vector<std::u16string> copies = main->EndWithoutAsking();
    ASSERT_EQ(copies.size(), 2u);
    TearDown();

    RecoveryBoxSteps steps;
    steps.Remove(0); // answered Cancel
    steps.Remove(0); // answered OK
    steps.Close();
    g_answersAtStart = {IDCANCEL, IDOK};
    StartWithRecoveryBox(steps);
    ASSERT_EQ(steps.offered.size(), 2u);
    ASSERT_EQ(g_boxTexts.size(), 2u);
    EXPECT_TRUE(Has(g_boxTexts[0], u"復元用のコピーを削除します"));
    EXPECT_TRUE(Has(g_boxTexts[0], copies[0]));
    EXPECT_FALSE(std::filesystem::exists(platform::Utf16ToUtf8(copies[0])));
    EXPECT_TRUE(std::filesystem::exists(platform::Utf16ToUtf8(copies[1])));
    EXPECT_EQ(ReadRecoveryCopies(), (std::vector<RecoveryCopy>{{copies[1], u""}}));
    TearDown();

    // The one left is offered alone; opened, it is a layout never saved, of
    // the title its copy is named by, and closing it without saving lets
    // the copy go.
    std::string leftTitle = std::filesystem::path(platform::Utf16ToUtf8(copies[1])).filename().string();
    leftTitle.resize(leftTitle.size() - std::string(".recovery.kzrqj").size());
    steps = RecoveryBoxSteps{};
    steps.Open(0);
    StartWithRecoveryBox(steps);
    ASSERT_EQ(steps.offered.size(), 1u);
    EXPECT_TRUE(Has(DescribeRecoveryCopy(steps.offered[0]),
                    u"保存されていないレイアウト「" + platform::Utf8ToUtf16(leftTitle) + u"」"));
    CKZRDocument* opened = GetCurrentDocument(*CAppBase::Get());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->GetTitle(), platform::Utf8ToUtf16(leftTitle));
    EXPECT_TRUE(opened->GetLayoutPath().empty());
    EXPECT_TRUE(opened->Undo().IsModified());
    g_answers = {IDOK}; // the changes may go
    Command(32888);
    EXPECT_EQ(GetCurrentDocument(*CAppBase::Get()), nullptr);
    EXPECT_FALSE(std::filesystem::exists(platform::Utf16ToUtf8(copies[1])));
    EXPECT_TRUE(ReadRecoveryCopies().empty());
}

// The list of copies still to offer has no length limit: every copy a
// string of deep paths names is read back, none dropped.
TEST_F(MainWinTest, ALongListOfRecoveryCopiesIsReadWhole)
{
    std::vector<RecoveryCopy> listed;
    const std::u16string folder = u"/home/user/" + std::u16string(200, u'd') + u"/";
    for (int i = 0; i < 200; ++i) {
        const std::u16string n = platform::Utf8ToUtf16(std::to_string(i));
        listed.push_back({folder + u"layout" + n + u".recovery.kzrqj", folder + u"layout" + n + u".kzrqj"});
    }
    ASSERT_TRUE(WriteRecoveryCopies(listed));
    EXPECT_EQ(ReadRecoveryCopies(), listed);
    ASSERT_TRUE(WriteRecoveryCopies({}));
}

TEST_F(MainWinTest, DamagedLayoutShowsItsMessageAndLeavesNothingBehind)
{
    const auto path = WriteFile("damaged.kzrqj", std::string("not a layout at all, just bytes\n"));
    EXPECT_EQ(main->OpenLayout(path.u16string()), E_FAIL);
    EXPECT_TRUE(IsOpenFailureText(main->GetStatusText())) << platform::Utf16ToUtf8(main->GetStatusText());
    EXPECT_EQ(CAppBase::Get()->CountDocuments(), 0);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_TRUE(main->AreToolsEnabled());
}

// A hand-over that arrives while the start-up runs waits for it instead of
// being dropped; non-layout paths are ignored.
TEST_F(MainWinTest, HandOversWaitForTheStartUpAndOpenInOrder)
{
    TearDown();
    CKZRDocument::RegisterWithApp();
    main = std::make_unique<CMainWin>(GetModuleHandleW(nullptr));
    hwnd = main->CreateMainWindow();
    ASSERT_NE(hwnd, nullptr);
    g_boxTexts.clear();
    const auto damaged = WriteFile("handed.kzrqj", "xx");
    main->QueueHandOver(u"\"" + damaged.u16string() + u"\"");
    main->QueueHandOver(u"/tmp/readme.txt");
    EXPECT_EQ(main->CountQueuedHandOvers(), 2u);
    ASSERT_TRUE(PumpUntil([&] { return main->IsStartUpComplete(); }));
    PumpUntil([&] { return main->CountQueuedHandOvers() == 0 && g_boxTexts.size() >= 2; });
    EXPECT_EQ(main->CountQueuedHandOvers(), 0u);
    // The quoted layout path was tried (and its failure shown), then the
    // text file was refused out loud.
    ASSERT_EQ(g_boxTexts.size(), 2u);
    EXPECT_TRUE(Has(g_boxTexts[0], u"レイアウトファイルではありません"));
    EXPECT_TRUE(Has(g_boxTexts[0], damaged.u16string()));
    EXPECT_TRUE(Has(g_boxTexts[1], u"/tmp/readme.txt"));
}

TEST_F(MainWinTest, DroppedFilesOpenOnlyLayouts)
{
    const auto text = WriteFile("notes.txt", "hello");
    main->SetStatusText(u"", 0.0f);
    ASSERT_TRUE(DropFilesForTesting(hwnd, {text.u16string()}));
    EXPECT_EQ(main->GetStatusText(), u"");
    const auto layout = WriteFile("dropped.kzrqj", "xx");
    ASSERT_TRUE(DropFilesForTesting(hwnd, {text.u16string(), layout.u16string()}));
    EXPECT_TRUE(IsOpenFailureText(main->GetStatusText()));
}

TEST_F(MainWinTest, SaveAsProposesTheTitleAndCancelSavesNothing)
{
    CKZRDocument* doc = NewDocument(*CAppBase::Get());
    CAppBase::Get()->SelectDocument(doc->GetDocumentNumber());
    doc->StoreTitle(u"a/b:c");
    dialogAnswer.clear();
    EXPECT_EQ(main->SaveLayoutAs(), E_FAIL);
    EXPECT_EQ(lastDialog.initialFileName, u"a_b_c.kzrqj");
    EXPECT_TRUE(lastDialog.save);
    EXPECT_TRUE(lastDialog.confirmOverwrite);
    EXPECT_EQ(lastDialog.defaultExtension, u"kzrqj");
    EXPECT_EQ(CAppBase::Get()->GetHistory().GetCount(), 0);
}

// Layout scripts as stand-ins: a text and a state each.
class TrustScripts : public CObjectScriptServices {
public:
    ~TrustScripts() override
    {
        for (auto& [script, held] : scripts)
            delete reinterpret_cast<const char*>(script);
    }
    CObjectScript* Make(const std::string& text, ScriptTrust trust)
    {
        auto* script = reinterpret_cast<CObjectScript*>(new char);
        scripts[script] = {text, trust};
        return script;
    }
    void DeleteScript(CObjectScript* script) override
    {
        if (scripts.erase(script) == 1)
            delete reinterpret_cast<char*>(script);
    }
    ScriptTrust GetScriptTrust(const CObjectScript& script) override { return scripts.at(&script).trust; }
    void SetScriptTrust(CObjectScript& script, ScriptTrust trust) override { scripts.at(&script).trust = trust; }
    std::string GetScriptText(const CObjectScript& script) override { return scripts.at(&script).text; }
    struct Held {
        std::string text;
        ScriptTrust trust;
    };
    std::map<const CObjectScript*, Held> scripts;
};

// What the store holds for the script with this text in the file.
ScriptTrust StoredTrust(const std::filesystem::path& file, const std::string& text)
{
    return CScriptTrustStore().ReadFile(Sha256OfFile(file.u16string())).Of(ScriptTextDigest(text)).trust;
}

// The save command and the desktop's end write through the save that
// carries each script's state to the bytes written: the user's own stays
// the user's own and a refused script stays refused in the saved file; in
// the recovery copy a refused script is asked about again.
TEST_F(MainWinTest, SavesAndRecoveryCopiesCarryTheStatesOfTheScripts)
{
    TrustScripts scripts;
    SetObjectScriptServices(&scripts);
    struct Case {
        const char* name;
        ScriptTrust trust;
        ScriptTrust inCopy; // a refused script is asked about again in the copy
    };
    const Case cases[] = {{"mine", ScriptTrust::kOwn, ScriptTrust::kOwn},
                          {"refused", ScriptTrust::kRefused, ScriptTrust::kNotAsked},
                          {"allowed", ScriptTrust::kAllowed, ScriptTrust::kAllowed}};
    std::vector<std::filesystem::path> saved;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CKZRDocument* doc = NewModifiedDocument();
        doc->SetLayoutScript(scripts.Make(std::string("print('") + c.name + "')", c.trust));
        const std::filesystem::path path = kzr_test::TestHome() / (std::string(c.name) + ".kzrqj");
        dialogAnswer = path.u16string();
        Command(32782);
        ASSERT_TRUE(std::filesystem::exists(path));
        EXPECT_EQ(StoredTrust(path, std::string("print('") + c.name + "')"), c.trust);
        doc->Undo().MarkModified();
        saved.push_back(path);
    }
    const std::vector<std::u16string> copies = main->EndWithoutAsking();
    ASSERT_EQ(copies.size(), 3u);
    for (std::size_t i = 0; i < copies.size(); ++i) {
        const std::string name = cases[i].name;
        SCOPED_TRACE(name);
        const std::filesystem::path copy = kzr_test::TestHome() / (name + ".recovery.kzrqj");
        EXPECT_EQ(std::find(copies.begin(), copies.end(), copy.u16string()) != copies.end(), true);
        EXPECT_EQ(StoredTrust(copy, "print('" + name + "')"), cases[i].inCopy);
        // The file it was written for keeps its own record.
        EXPECT_EQ(StoredTrust(saved[i], "print('" + name + "')"), cases[i].trust);
    }
    CAppBase::Get()->DeleteAllDocuments();
    SetObjectScriptServices(nullptr);
}

// A save that fails is told on the status line; the document keeps its
// path, its changes and stays out of the history.
TEST_F(MainWinTest, FailedSaveThroughEitherCommandIsShownAndChangesNothing)
{
    CAppBase* app = CAppBase::Get();
    CKZRDocument* doc = NewModifiedDocument();
    const char16_t failed[] = u"レイアウトを保存できませんでした";

    dialogAnswer = (kzr_test::TestHome() / "no_such_folder" / "lost.kzrqj").u16string();
    main->SetStatusText(u"", 0.0f);
    Command(32782);
    EXPECT_EQ(main->GetStatusText(), failed);
    EXPECT_TRUE(Has(g_lastBoxText, u"保存先のフォルダーがありません")) << platform::Utf16ToUtf8(g_lastBoxText);
    EXPECT_TRUE(doc->Undo().IsModified());
    EXPECT_TRUE(doc->GetLayoutPath().empty());
    EXPECT_EQ(app->GetHistory().GetCount(), 0);

    const std::filesystem::path path = kzr_test::TestHome() / "kept.kzrqj";
    dialogAnswer = path.u16string();
    Command(32782);
    ASSERT_TRUE(std::filesystem::exists(path));
    const auto size = std::filesystem::file_size(path);
    doc->StoreTitle(u"a longer title than before, so the file would grow");
    doc->Undo().MarkModified();
    SetLayoutSaveFaultForTesting([](LayoutSaveStep step) { return step == LayoutSaveStep::Replace; });
    main->SetStatusText(u"", 0.0f);
    Command(32780);
    SetLayoutSaveFaultForTesting(nullptr);
    EXPECT_EQ(main->GetStatusText(), failed);
    // The failure waits in a message, with the file it concerns.
    EXPECT_TRUE(Has(g_lastBoxText, failed));
    EXPECT_TRUE(Has(g_lastBoxText, path.u16string()));
    EXPECT_TRUE(doc->Undo().IsModified());
    EXPECT_EQ(std::filesystem::file_size(path), size);
    EXPECT_EQ(app->GetHistory().GetCount(), 1);
}

} // namespace

namespace {

// A saved zoom of 0 must not divide by zero; negative zooms count as 0.1.
TEST(PlaceLoadedView, ZoomZeroOrNegativeCountsAsTenth)
{
    struct Case {
        double zoom;
        double expectZoom, expectX;
    };
    const Case cases[] = {
        {1.0, 1.0, 100.0 + 400.0}, {2.0, 2.0, 100.0 + 200.0}, {0.0, 0.1, 100.0 + 4000.0}, {-3.0, 0.1, 100.0 + 4000.0}};
    for (const Case& c : cases) {
        LoadedViewPlacement p = PlaceLoadedView(100.0, 50.0, c.zoom, 800.0, 600.0);
        EXPECT_DOUBLE_EQ(p.zoom, c.expectZoom) << c.zoom;
        EXPECT_DOUBLE_EQ(p.centreX, c.expectX) << c.zoom;
        EXPECT_TRUE(std::isfinite(p.centreZ));
    }
}

} // namespace

namespace {

// Save as, save, and open again through the commands.
TEST_F(MainWinTest, SavingThroughTheCommandsWritesTheFileAndOpensAgain)
{
    CAppBase* app = CAppBase::Get();
    CKZRDocument* doc = NewModifiedDocument();
    doc->StoreTitle(u"saved layout");
    const std::filesystem::path path = kzr_test::TestHome() / "saved.kzrqj";
    dialogAnswer = path.u16string();
    Command(32782);
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(app->GetHistory().GetCount(), 1);
    EXPECT_FALSE(doc->Undo().IsModified());
    EXPECT_EQ(std::u16string(doc->GetLayoutPath()), path.u16string());
    const auto firstSize = std::filesystem::file_size(path);

    // Ctrl+S's command saves to the layout's own file without asking.
    doc->Undo().MarkModified();
    Command(32780);
    EXPECT_EQ(dialogs, 1);
    EXPECT_FALSE(doc->Undo().IsModified());
    EXPECT_TRUE(std::filesystem::exists(path.string() + ".bak") ||
                std::filesystem::exists(kzr_test::TestHome() / "saved.bak"));
    EXPECT_EQ(std::filesystem::file_size(path), firstSize);

    Command(32888);
    EXPECT_EQ(app->CountDocuments(), 0);
    ASSERT_EQ(main->OpenLayout(path.u16string()), S_OK);
    ASSERT_EQ(app->CountDocuments(), 1);
    CKZRDocument* opened = GetCurrentDocument(*app);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->GetTitle(), u"saved layout");
    // Opening a layout that is open already does nothing, not even a text.
    main->SetStatusText(u"", 0.0f);
    EXPECT_EQ(main->OpenLayout(path.u16string()), S_OK);
    EXPECT_EQ(app->CountDocuments(), 1);
    EXPECT_EQ(main->GetStatusText(), u"");
}

} // namespace

namespace {

TEST_F(MainWinTest, StatusTextGoesWhenItsTimeIsUp)
{
    main->SetStatusText(u"short", 0.05f);
    EXPECT_EQ(main->GetStatusText(), u"short");
    EXPECT_TRUE(PumpUntil([&] { return main->GetStatusText().empty(); }));
}

TEST_F(MainWinTest, PlacementIsKeptInTheSettingsStore)
{
    MoveWindow(hwnd, 40, 50, 700, 500, TRUE);
    RECT rect;
    GetWindowRect(hwnd, &rect);
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    ASSERT_FALSE(IsWindow(hwnd));
    const int savedWidth = static_cast<int>(RegReadDword(u"KZRQJ", u"QJmainwin_w", 0));
    EXPECT_EQ(savedWidth, rect.right - rect.left);
    EXPECT_GT(static_cast<int>(RegReadDword(u"KZRQJ", u"QJmainwin_h", 0)), 0);
    // The next main window takes the saved size.
    CMainWin next(GetModuleHandleW(nullptr));
    HWND again = next.CreateMainWindow();
    ASSERT_NE(again, nullptr);
    RECT nextRect;
    GetWindowRect(again, &nextRect);
    EXPECT_EQ(nextRect.right - nextRect.left, savedWidth);
    DestroyWindow(again);
}

} // namespace

#include <QTest>
#include <QWidget>

#include "platform/windows/window_qt.h"

namespace {

// The keys as the user types them reach the command table: Ctrl+O asks for
// a layout, Ctrl+Shift+S saves under a new name; plain letters do nothing.
TEST_F(MainWinTest, TypedShortcutsReachTheirCommands)
{
    QWidget* widget = platform::detail::WidgetOfWindow(hwnd);
    ASSERT_NE(widget, nullptr);
    CKZRDocument* doc = NewModifiedDocument();
    ASSERT_NE(doc, nullptr);
    dialogAnswer.clear();
    QTest::keyClick(widget, Qt::Key_O);
    EXPECT_EQ(dialogs, 0);
    QTest::keyClick(widget, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(lastDialog.title, UiTextW[1799]);
    QTest::keyClick(widget, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(dialogs, 2);
    EXPECT_TRUE(lastDialog.save);
}

} // namespace

TEST_F(MainWinTest, PalettesFollowTheDocumentTheModeAndTheirCommands)
{
    CWinFloatLayer* layers = main->GetLayerPalette();
    CWinFloatParts* parts = main->GetPartsPalette();
    ASSERT_NE(layers, nullptr);
    ASSERT_NE(parts, nullptr);
    EXPECT_TRUE(IsWindowVisible(layers->GetHandle()));
    EXPECT_TRUE(IsWindowVisible(parts->GetHandle()));
    EXPECT_EQ(parts->GetTree().GetDropTargetWindow(), static_cast<CTreeDropTarget*>(main->GetDocWindow()));

    CKZRDocument* doc = NewDocument(*CAppBase::Get());
    CAppBase::Get()->SelectDocument(doc->GetDocumentNumber());
    main->SyncLayerPalette();
    EXPECT_EQ(layers->GetDocument(), doc);
    EXPECT_EQ(layers->GetTreeWindow()->GetController(), &doc->Tree());
    EXPECT_EQ(main->CloseLayout(doc->GetDocumentNumber()), S_OK);
    EXPECT_EQ(layers->GetDocument(), nullptr);
    EXPECT_EQ(layers->GetTreeWindow()->GetController(), nullptr);

    // Command 512 hides both and shows them again; another edit mode hides
    // them, the construction mode brings them back.
    Command(512);
    EXPECT_TRUE(main->ArePalettesHiddenByUser());
    EXPECT_FALSE(IsWindowVisible(layers->GetHandle()));
    main->SetEditMode(CMainWin::kConstructionMode);
    EXPECT_FALSE(IsWindowVisible(parts->GetHandle())) << "hidden by the user";
    Command(512);
    EXPECT_TRUE(IsWindowVisible(parts->GetHandle()));
    main->SetEditMode(0x2000);
    EXPECT_FALSE(IsWindowVisible(layers->GetHandle()));
    main->SetEditMode(CMainWin::kConstructionMode);
    EXPECT_TRUE(IsWindowVisible(layers->GetHandle()));

    // Command 32914 puts both back at their first places and size.
    layers->SetPosition(10, 10);
    Command(32914);
    RECT frame{}, r{};
    GetWindowRect(hwnd, &frame);
    GetWindowRect(layers->GetHandle(), &r);
    EXPECT_EQ(r.left, frame.right - 360);
    EXPECT_EQ(r.top, frame.top + 100);
    // 320 wide is below a skinned panel's minimum (its content 320 + 4).
    EXPECT_EQ(r.right - r.left, 324);
    GetWindowRect(parts->GetHandle(), &r);
    EXPECT_EQ(r.top, frame.top + 500);
}

TEST_F(MainWinTest, PalettesStepAsideForADragOnlyWhenTheSettingAsks)
{
    CWinFloatLayer* layers = main->GetLayerPalette();
    CWinFloatParts* parts = main->GetPartsPalette();
    ASSERT_NE(layers, nullptr);
    ASSERT_NE(parts, nullptr);
    CAppBase* app = CAppBase::Get();
    auto shown = [&] { return IsWindowVisible(layers->GetHandle()) && IsWindowVisible(parts->GetHandle()); };
    auto hidden = [&] { return !IsWindowVisible(layers->GetHandle()) && !IsWindowVisible(parts->GetHandle()); };

    // Setting off: a drag leaves them alone.
    app->MutableSettings().dragPalletOff = false;
    main->AutoShowPalettesForDrag(false);
    EXPECT_TRUE(shown());
    EXPECT_FALSE(app->GetPalettesHiddenForDrag());

    app->MutableSettings().dragPalletOff = true;
    main->AutoShowPalettesForDrag(false);
    EXPECT_TRUE(hidden());
    EXPECT_TRUE(app->GetPalettesHiddenForDrag());
    main->AutoShowPalettesForDrag(true);
    EXPECT_TRUE(shown());
    EXPECT_FALSE(app->GetPalettesHiddenForDrag());

    // Palettes the user hid stay hidden after the drag.
    Command(512);
    main->AutoShowPalettesForDrag(false);
    main->AutoShowPalettesForDrag(true);
    EXPECT_TRUE(hidden());
    Command(512);
    main->AutoShowPalettes(false);
    EXPECT_TRUE(hidden());
    main->AutoShowPalettes(true);
    EXPECT_TRUE(shown());

    // A layout object's large window (a sensor's command editor) reaches the
    // same switch, and its status texts the status area, through the
    // services the shell installs.
    InstallObjectUiServices();
    ObjectPanelServices().AutoShowPalettes(false);
    EXPECT_TRUE(hidden());
    ObjectPanelServices().AutoShowPalettes(true);
    EXPECT_TRUE(shown());
    ObjectPanelServices().ShowStatusText(u"自動フレキシブル:接続可能な部品なし", 5.0f);
    EXPECT_EQ(main->GetStatusText(), u"自動フレキシブル:接続可能な部品なし");
    SetObjectPanelServices(nullptr);
}

TEST_F(MainWinTest, TabMessageWithoutAViewChangesNothing)
{
    // Tabs carry view ids; offscreen there is no document window and so no
    // view: the current document stays (main_win_display_test.cpp switches
    // real views).
    CAppBase* app = CAppBase::Get();
    CKZRDocument* first = NewDocument(*app);
    ASSERT_TRUE(first);
    app->SelectDocument(first->GetDocumentNumber());
    SendMessageW(hwnd, CMainWin::kMsgTabSelected, 0, 0);
    SendMessageW(hwnd, CMainWin::kMsgTabSelected, 9999, 0);
    EXPECT_EQ(GetCurrentDocument(*app), first);
    EXPECT_EQ(SendMessageW(hwnd, CMainWin::kMsgTabClosed, 9999, 0), 0);
    EXPECT_EQ(app->CountDocuments(), 1);
}

namespace {

// With no parts installed a new layout cannot be made, and the user is told
// so instead of nothing happening.
TEST_F(MainWinTest, NewLayoutWithoutPartsSaysWhyAndMakesNothing)
{
    ASSERT_EQ(PartsCatalog().GetPartsLibrary().GetCount(), 0);
    Command(32774);
    EXPECT_EQ(CAppBase::Get()->CountDocuments(), 0);
    ASSERT_EQ(g_boxes, 1);
    EXPECT_NE(g_lastBoxText.find(u"部品がインストールされていない"), std::u16string::npos);
}

// A layout just opened has no unsaved changes: closing it asks nothing.
TEST_F(MainWinTest, OpenedLayoutClosesWithoutAQuestion)
{
    CAppBase* app = CAppBase::Get();
    CPartsLibrary& library = PartsCatalog().GetPartsLibrary();
    if (!library.Find(8801)) {
        const std::vector<std::uint8_t> rail = kzr_fixture::StraightRail(8801);
        library.AddParts(rail.data(), rail.size());
    }
    CKZRDocument* made = NewDocument(*app);
    // Two joined rails: opening relinks their joints.
    ASSERT_TRUE(made->CreateObjectAt(library.Find(8801), Vec3d{1000, 0, 1000}, 0.0f));
    ASSERT_TRUE(made->CreateObjectAt(library.Find(8801), Vec3d{1124, 0, 1000}, 0.0f));
    const std::filesystem::path path = kzr_test::TestHome() / "opened clean.kzrqj";
    ASSERT_EQ(SaveLayoutFile(*made, path.u16string()), S_OK);
    app->DeleteDocument(made->GetDocumentNumber());
    ASSERT_EQ(main->OpenLayout(path.u16string()), S_OK);
    CKZRDocument* opened = GetCurrentDocument(*app);
    ASSERT_TRUE(opened);
    EXPECT_FALSE(opened->Undo().IsModified());
    Command(32888);
    EXPECT_EQ(g_boxes, 0);
    EXPECT_EQ(app->CountDocuments(), 0);
}

} // namespace
TEST_F(MainWinTest, ToolBoxIsBuiltFromThePackagePicturesAndSendsItsCommands)
{
    CWindowToolBox* box = main->GetToolBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->IsEnabled());
    EXPECT_EQ(box->GetItemCount(), 22u); // 18 buttons, 4 separators
    EXPECT_EQ(box->GetSelectedId(), 500);
    ASSERT_NE(box->FindItem(500), nullptr);
    EXPECT_EQ(box->FindItem(500)->GetLabel(), u"建設");
    EXPECT_EQ(box->FindItem(501)->GetLabel(), u"計測");
    EXPECT_EQ(box->FindItem(514)->GetLabel(), u"運転");
    EXPECT_EQ(box->FindItem(517)->GetLabel(), u"");

    // Served pictures: 64 x 64 buttons and 64 x 16 separators.
    const auto png = [](int w, int h) {
        Bitmap bitmap(w, h);
        Graphics(bitmap).Clear(0xFF404040);
        const std::filesystem::path p = kzr_test::TestHome() / "picture.png";
        EXPECT_EQ(bitmap.SavePng(FromNativePath(p.string())), 0);
        std::ifstream in(p, std::ios::binary);
        return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::vector<unsigned char> button = png(64, 64), sepa = png(64, 16);
    SetImageResourceLookup([&](const std::u16string& name, const std::u16string&, std::vector<unsigned char>& out) {
        out = name == u"TOOLBOX_SEPA" ? sepa : button;
        return true;
    });
    main->BuildToolBox();
    SetImageResourceLookup(nullptr);
    EXPECT_EQ(box->GetWidth(), 32 * GetDpiForWindow(hwnd) / 96);
    EXPECT_EQ(box->GetSelectedId(), 500);
    // The rulers start right of the box.
    SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, 0);
    RECT ruler;
    GetWindowRect(main->GetRulerH()->GetHandle(), &ruler);
    POINT origin{ruler.left, ruler.top};
    ScreenToClient(hwnd, &origin);
    EXPECT_EQ(origin.x, box->GetWidth());
    // The box itself sits at the top-left of the client area, below the menu.
    RECT client, boxRect;
    GetClientRect(hwnd, &client);
    GetWindowRect(box->GetHandle(), &boxRect);
    POINT boxOrigin{boxRect.left, boxRect.top};
    ScreenToClient(hwnd, &boxOrigin);
    EXPECT_EQ(boxOrigin.x, client.left);
    EXPECT_EQ(boxOrigin.y, client.top);

    // Eleven mode buttons (352 units), a separator (8), 511, then 512 at
    // 392-424: its click hides the palettes and hands the selection back.
    const int y = 400 * static_cast<int>(GetDpiForWindow(box->GetHandle())) / 96;
    SendMouseForTesting(box->GetHandle(), TestMouse::Press, TestButton::Left, POINT{5, y}, 1000);
    SendMouseForTesting(box->GetHandle(), TestMouse::Release, TestButton::Left, POINT{5, y}, 1100);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindowVisible(main->GetLayerPalette()->GetHandle()); }));
    EXPECT_EQ(box->GetSelectedId(), 500);
}

// The help menu's manuals and the tool box's shop and manual buttons open
// the addresses of their settings in the desktop's browser; an address that
// is missing, not a web address, or refused by the desktop opens nothing and
// asks nothing.
TEST_F(MainWinTest, WebPageCommandsOpenTheAddressesOfTheirSettings)
{
    std::vector<std::string> opened;
    bool desktopTakes = true;
    SetDesktopHandlers({[&](const std::string& url) {
                            opened.push_back(url);
                            return desktopTakes;
                        },
                        nullptr});
    // No address set: nothing opens.
    for (int id : {32855, 32856, 515, 517})
        Command(id);
    EXPECT_TRUE(opened.empty());
    RegWriteWString(kAppSettingsSubKey, u"NetManualPageUrl", u"https://example.invalid/manual/");
    RegWriteWString(kAppSettingsSubKey, u"NetScriptManualPageUrl", u"http://example.invalid/script");
    RegWriteWString(kAppSettingsSubKey, u"NetShopPageUrl", u"https://example.invalid/shop?a=1");
    struct Case {
        int id;
        const char* url;
    };
    for (const Case& c :
         {Case{32855, "https://example.invalid/manual/"}, Case{32856, "http://example.invalid/script"},
          Case{515, "https://example.invalid/shop?a=1"}, Case{517, "https://example.invalid/manual/"}}) {
        opened.clear();
        Command(c.id);
        EXPECT_EQ(opened, std::vector<std::string>{c.url}) << c.id;
    }
    // A refusal by the desktop is not said.
    desktopTakes = false;
    Command(515);
    EXPECT_EQ(opened.size(), 2u);
    desktopTakes = true;
    opened.clear();
    for (const char16_t* bad : {u"/usr/bin/xterm", u"file:///etc/passwd", u"https://example.invalid/a b"}) {
        RegWriteWString(kAppSettingsSubKey, u"NetShopPageUrl", bad);
        main->SetStatusText(u"", 0.0f);
        Command(515);
        EXPECT_EQ(main->GetStatusText(), u"");
        EXPECT_TRUE(opened.empty()) << Utf16ToUtf8(bad);
    }
    EXPECT_EQ(g_boxes, 0);
    SetDesktopHandlers({});
}

// The tool box's ツール button shows and hides the layout tools window, also
// after the window's own close box hid it.
TEST_F(MainWinTest, ToolsButtonTogglesTheToolWindow)
{
    CAppBase* app = CAppBase::Get();
    app->SetToolWindowRequest(false);
    Command(511);
    EXPECT_TRUE(app->GetToolWindowRequest());
    Command(511);
    EXPECT_FALSE(app->GetToolWindowRequest());
    EXPECT_EQ(main->GetStatusText().rfind(u"Not available", 0), std::u16string::npos);
}
