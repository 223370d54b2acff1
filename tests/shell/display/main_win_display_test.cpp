// The main window with its document window on a real X display: layouts
// open in tabs, a tab makes its view and layout current, a tab is
// duplicated and closed, closing a layout's last tab asks about its
// unsaved changes, and the window behind the start-up's recovery box is
// drawn.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/app/app_base.h"
#include "core/text/language.h"
#include "layout/document/core/app_documents.h"
#include "layout/document/core/document.h"
#include "layout/document/file/layout_file.h"
#include "layout/document/tree/tree_controller.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "platform/encoding/utf.h"
#include "platform/windows/file_dialog.h"
#include "platform/windows/message_box.h"
#include "platform/windows/window.h"
#include "platform/windows/window_testing.h"
#include "shell/document_popups.h"
#include "shell/document_window.h"
#include "shell/main_win.h"
#include "shell/main_win_commands.h"
#include "shell/palettes.h"
#include "shell/recovery_copies.h"
#include "shell/viewer_service.h"
#include "shell/window_tab.h"
#include "support/pump_messages.h"
#include "support/test_home.h"

using namespace platform;

namespace {

int g_answer = IDCANCEL;
std::vector<std::u16string> g_boxTexts;
// Called as each box is asked, before it is answered.
std::function<void()> g_onBox;

int AnswerBox(const void*, std::u16string_view text, std::u16string_view, unsigned)
{
    g_boxTexts.emplace_back(text);
    if (g_onBox)
        g_onBox();
    return g_answer;
}

// A run that asked to be left: what the script watchdog makes of a run whose
// handler it stopped so that the run ends.
class LeavingViewer : public CViewerService {
public:
    void AttachWindow(CKZRWindowDoc&, CXDevice*) override {}
    void DetachWindow() override {}
    void Start(CKZRDocument&, bool, double, double) override { running = true; }
    void PostExitOnKey(bool pressed) override { leaving = leaving || pressed; }
    bool IsBeingLeft() const override { return running && leaving; }
    void Frame(const ViewerFrameInput&) override {}
    bool Render(CXDevice&, CXDeferredRenderer*, int, int) override { return false; }
    void Release() override { running = leaving = false; }
    bool running = false;
    bool leaving = false;
};

using kzr_test::PumpUntil;

class MainWinDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        CAppBase::DestroyInstance();
        GetLanguageDic()->LoadFromRegistry();
        CKZRDocument::RegisterWithApp();
        g_answer = IDCANCEL;
        g_boxTexts.clear();
        g_onBox = nullptr;
        main = std::make_unique<CMainWin>(GetModuleHandleW(nullptr));
        hwnd = main->CreateMainWindow();
        ASSERT_NE(hwnd, nullptr);
        SetMessageBoxFunction(&AnswerBox);
        ShowWindow(hwnd, SW_SHOW);
        ASSERT_TRUE(PumpUntil([&] { return main->IsStartUpComplete(); }));
        ASSERT_NE(main->GetDocWindow(), nullptr) << "no OpenGL 4.5 on this display";
        ASSERT_NE(main->GetTabStrip(), nullptr);
    }

    void TearDown() override
    {
        if (IsWindow(hwnd))
            DestroyWindow(hwnd);
        PumpUntil([] { return false; }, 20);
        main.reset();
        CAppBase::DestroyInstance();
        AllowDialogsForTesting();
    }

    // An empty layout saved under the name.
    std::u16string SavedLayout(const char* name)
    {
        CAppBase* app = CAppBase::Get();
        CKZRDocument* made = NewDocument(*app);
        const std::filesystem::path path = kzr_test::TestHome() / name;
        EXPECT_EQ(SaveLayoutFile(*made, path.u16string()), S_OK);
        app->DeleteDocument(made->GetDocumentNumber());
        return path.u16string();
    }

    std::vector<std::u16string> TabTexts() const
    {
        std::vector<std::u16string> texts;
        for (int i = 0; i < main->GetTabStrip()->GetTabCount(); ++i)
            texts.push_back(CWindowTab::TabText(*main->GetTabStrip()->GetTab(i)));
        return texts;
    }

    // A click on tab i (its icon when asked), at the strip's DPI.
    void ClickTab(int i, bool icon)
    {
        CWindowTab* strip = main->GetTabStrip();
        const float s = static_cast<float>(GetDpiForWindow(strip->GetHandle())) / 96.0f;
        const int x = static_cast<int>(
            (static_cast<float>(strip->GetScrollOffset() + 160 * i) + (icon ? 9.0f : 80.0f)) * s);
        const POINT at{x, static_cast<int>(10.0f * s)};
        SendMouseForTesting(strip->GetHandle(), TestMouse::Move, TestButton::None, at, 1000);
        SendMouseForTesting(strip->GetHandle(), TestMouse::Press, TestButton::Left, at, 1000);
        SendMouseForTesting(strip->GetHandle(), TestMouse::Release, TestButton::Left, at, 1100);
        PumpUntil([] { return false; }, 30);
    }

    std::u16string Caption() const
    {
        char16_t text[256] = {};
        GetWindowTextW(hwnd, text, 256);
        return text;
    }
    bool CaptionNames(const char16_t* layout) const { return Caption().rfind(std::u16string(layout) + u" - ", 0) == 0; }

    std::unique_ptr<CMainWin> main;
    HWND hwnd = nullptr;
};

} // namespace

TEST_F(MainWinDisplay, LayoutsOpenInTabsThatSwitchDuplicateAndCloseViews)
{
    CAppBase* app = CAppBase::Get();
    CKZRWindowDoc* docWin = main->GetDocWindow();
    const std::u16string pathA = SavedLayout("alpha.kzrqj"), pathB = SavedLayout("beta.kzrqj");
    ASSERT_EQ(main->OpenLayout(pathA), S_OK);
    CKZRDocument* a = GetCurrentDocument(*app);
    ASSERT_EQ(main->OpenLayout(pathB), S_OK);
    CKZRDocument* b = GetCurrentDocument(*app);
    ASSERT_TRUE(a && b && a != b);
    EXPECT_EQ(TabTexts(), (std::vector<std::u16string>{u"alpha", u"beta"}));
    EXPECT_EQ(docWin->GetDocument(), b);
    EXPECT_TRUE(CaptionNames(u"beta")) << platform::Utf16ToUtf8(Caption());

    // The first tab makes its view, its layout and the layer palette's
    // tree current, and the caption names its layout; back again.
    ClickTab(0, false);
    EXPECT_EQ(GetCurrentDocument(*app), a);
    EXPECT_EQ(docWin->GetDocument(), a);
    EXPECT_EQ(main->GetLayerPalette()->GetDocument(), a);
    EXPECT_TRUE(CaptionNames(u"alpha")) << platform::Utf16ToUtf8(Caption());
    ClickTab(1, false);
    EXPECT_TRUE(CaptionNames(u"beta")) << platform::Utf16ToUtf8(Caption());
    ClickTab(0, false);
    EXPECT_TRUE(CaptionNames(u"alpha")) << platform::Utf16ToUtf8(Caption());

    // "タブの複製": a second view of alpha right after its tab.
    const int firstView = docWin->GetCurrentViewId();
    SendMessageW(hwnd, WM_COMMAND, 32889, 0);
    EXPECT_EQ(TabTexts(), (std::vector<std::u16string>{u"alpha", u"alpha#2", u"beta"}));
    EXPECT_EQ(docWin->CountViewsOfDocument(a->GetDocumentNumber()), 2);
    EXPECT_NE(docWin->GetCurrentViewId(), firstView);
    EXPECT_EQ(GetCurrentDocument(*app), a);

    // Closing one of two views of a layout closes only that view.
    ClickTab(1, true);
    EXPECT_EQ(TabTexts(), (std::vector<std::u16string>{u"alpha", u"beta"}));
    EXPECT_EQ(docWin->CountViewsOfDocument(a->GetDocumentNumber()), 1);
    EXPECT_EQ(app->CountDocuments(), 2);
    EXPECT_TRUE(g_boxTexts.empty());

    // The last tab of a layout with unsaved changes asks; Cancel keeps it.
    ClickTab(0, false);
    a->Undo().MarkModified();
    g_answer = IDCANCEL;
    ClickTab(0, true);
    ASSERT_EQ(g_boxTexts.size(), 1u);
    EXPECT_EQ(g_boxTexts[0], u"編集中のレイアウトを閉じますか？");
    EXPECT_EQ(TabTexts().size(), 2u);
    EXPECT_EQ(app->CountDocuments(), 2);
    // OK closes the layout; beta becomes current.
    g_answer = IDOK;
    ClickTab(0, true);
    EXPECT_EQ(TabTexts(), (std::vector<std::u16string>{u"beta"}));
    EXPECT_EQ(app->CountDocuments(), 1);
    EXPECT_EQ(GetCurrentDocument(*app), b);
    EXPECT_EQ(docWin->GetDocument(), b);

    // Status texts show in the strip's status line.
    main->SetStatusText(u"テスト", 2.0f);
    EXPECT_EQ(main->GetTabStrip()->GetMessage(), u"テスト");
}

// The main window's editor commands over the document window: select all,
// the environment settings and the layout size. With no layout open they
// change nothing that shows later; with one they act on it; none of them
// answers "Not available".
TEST_F(MainWinDisplay, EditorCommandsReachTheDocumentWindowWithOrWithoutALayout)
{
    DocumentPopupState& popups = GetDocumentPopupState();
    popups = DocumentPopupState{};
    const auto command = [&](int id) {
        main->SetStatusText(u"", 0.0f);
        SendMessageW(hwnd, WM_COMMAND, static_cast<WPARAM>(id), 0);
        EXPECT_EQ(main->GetStatusText().rfind(u"Not available", 0), std::u16string::npos) << id;
    };
    for (int id : AllMainCommandIds())
        EXPECT_EQ(UnavailableCommandOwner(id), nullptr) << id;

    // No layout: the layout size has nothing to size.
    command(32809);
    command(32841);
    EXPECT_FALSE(popups.layoutSizeOpen);
    command(32788);
    EXPECT_TRUE(popups.environmentOpen);
    popups.environmentOpen = false;
    for (int id : {502, 505, 508, 509, 510, 32895})
        command(id);

    ASSERT_EQ(main->OpenLayout(SavedLayout("gamma.kzrqj")), S_OK);
    CKZRDocument* doc = GetCurrentDocument(*CAppBase::Get());
    ASSERT_NE(doc, nullptr);
    CKZRData* layer = doc->GetObjectList()->GetFirst();
    ASSERT_TRUE(layer && layer->treeNode);
    doc->ClearSelection();
    ASSERT_FALSE(AsTreeContent(layer->treeNode)->IsSelected());
    command(32809);
    EXPECT_TRUE(AsTreeContent(layer->treeNode)->IsSelected());
    command(32841);
    EXPECT_TRUE(popups.layoutSizeOpen);
    EXPECT_TRUE(popups.layoutSizeReload);
    command(32788);
    EXPECT_TRUE(popups.environmentOpen);
    popups = DocumentPopupState{};

    // Running the layout: none of them reaches the editor.
    doc->ClearSelection();
    main->GetDocWindow()->SetViewerMode(true);
    ASSERT_TRUE(main->GetDocWindow()->IsViewerMode());
    for (int id : {32809, 32841, 32788})
        command(id);
    EXPECT_FALSE(AsTreeContent(layer->treeNode)->IsSelected());
    EXPECT_FALSE(popups.layoutSizeOpen || popups.environmentOpen);
    main->GetDocWindow()->SetViewerMode(false);
}

// The window closed while its run is on its way out (a script that held the
// program was stopped for this very close): the run ends first, as Esc ends
// it, so the question about unsaved changes comes over the plan, and Cancel
// leaves the user there, the layout still unsaved.
TEST_F(MainWinDisplay, ClosingWhileTheRunIsBeingLeftEndsTheRunBeforeAsking)
{
    LeavingViewer viewer;
    SetViewerService(&viewer);
    ASSERT_EQ(main->OpenLayout(SavedLayout("leaving.kzrqj")), S_OK);
    CKZRDocument* doc = GetCurrentDocument(*CAppBase::Get());
    ASSERT_NE(doc, nullptr);
    doc->Undo().MarkModified();
    SendMessageW(hwnd, WM_COMMAND, 513, 0);
    CKZRWindowDoc* window = main->GetDocWindow();
    ASSERT_TRUE(window->IsViewerMode());
    viewer.PostExitOnKey(true);
    bool runningAtQuestion = true;
    g_onBox = [&] { runningAtQuestion = window->IsViewerMode() || viewer.running; };
    g_answer = IDCANCEL;
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    g_onBox = nullptr;
    SetViewerService(nullptr);
    ASSERT_EQ(g_boxTexts.size(), 1u);
    EXPECT_FALSE(runningAtQuestion) << "the question came over the run";
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_FALSE(window->IsViewerMode());
    EXPECT_TRUE(doc->Undo().IsModified());
}

// A box of the start-up runs a loop of its own: what the screen shows of
// the main window behind the recovery box is the window as it is drawn
// once the box is gone (the layout handed over on the command line, its
// panels and scroll bars), not pixels left from before its first frame.
TEST_F(MainWinDisplay, BehindTheRecoveryBoxTheWindowIsDrawnWithTheLayoutHandedOver)
{
    const std::u16string layout = SavedLayout("behind.kzrqj");
    const std::filesystem::path copy = kzr_test::TestHome() / "kept.recovery.kzrqj";
    std::filesystem::copy_file(platform::Utf16ToUtf8(layout), copy);
    ASSERT_TRUE(WriteRecoveryCopies({{copy.u16string(), u""}}));
    TearDown();

    CAppBase::DestroyInstance();
    GetLanguageDic()->LoadFromRegistry();
    CKZRDocument::RegisterWithApp();
    main = std::make_unique<CMainWin>(GetModuleHandleW(nullptr));
    hwnd = main->CreateMainWindow();
    ASSERT_NE(hwnd, nullptr);
    SetMessageBoxFunction(&AnswerBox);
    main->QueueHandOver(layout);
    ShowWindow(hwnd, SW_SHOW);
    RECT area{}, box{};
    TestImage behind;
    bool offered = false;
    SetDialogInitHookForTesting([&](CDialog& dialog, HWND boxWindow) {
        if (!dynamic_cast<CDlgRecovery*>(&dialog))
            return;
        offered = true;
        // The document window's part of the frame: below the tab strip and
        // the rulers, right of the tool box.
        RECT client{};
        GetClientRect(hwnd, &client);
        POINT topLeft{client.left + 120, client.top + 120}, bottomRight{client.right - 30, client.bottom - 30};
        ClientToScreen(hwnd, &topLeft);
        ClientToScreen(hwnd, &bottomRight);
        area = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
        GetWindowRect(boxWindow, &box);
        ProcessEventsForTesting(50);
        GrabScreenForTesting(area, behind);
        PostMessageW(boxWindow, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    ASSERT_TRUE(PumpUntil([&] { return main->IsStartUpComplete() && offered; }));
    SetDialogInitHookForTesting(nullptr);
    ASSERT_NE(main->GetDocWindow(), nullptr) << "no OpenGL 4.5 on this display";
    ASSERT_NE(GetCurrentDocument(*CAppBase::Get()), nullptr);
    // The window as its frames draw it without the box.
    for (int frame = 0; frame < 5; ++frame) {
        main->OnIdle();
        PumpUntil([] { return false; }, 20);
    }
    TestImage settled;
    ASSERT_TRUE(GrabScreenForTesting(area, settled));
    ASSERT_EQ(behind.width, settled.width);
    ASSERT_EQ(behind.height, settled.height);
    int compared = 0, differing = 0;
    for (int y = 0; y < settled.height; ++y) {
        for (int x = 0; x < settled.width; ++x) {
            const int sx = area.left + x, sy = area.top + y;
            if (sx >= box.left && sx < box.right && sy >= box.top && sy < box.bottom)
                continue;
            ++compared;
            differing += (behind.At(x, y) & 0xFFFFFFu) != (settled.At(x, y) & 0xFFFFFFu) ? 1 : 0;
        }
    }
    ASSERT_GT(compared, 10000);
    EXPECT_LT(differing, compared / 100) << differing << " of " << compared << " pixels differ";
}
