// The small dialogs driven as a user would: texts filled from their
// arguments, edited fields read back on OK and dropped on Cancel, the
// rename prompt renaming a layout object undoably, the SVG options' size
// text and settings.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/app/app_base.h"
#include "layout/document/document.h"
#include "layout/document/document_shell.h"
#include "layout/objects/base/layout_object.h"
#include "platform/dialog.h"
#include "shell/dialog.h"
#include "shell/small_dialogs.h"

using namespace platform;

namespace {

std::u16string ItemText(HWND dialog, int id)
{
    std::u16string text;
    GetDlgItemString(dialog, id, text);
    return text;
}

void Press(HWND dialog, int id)
{
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

// Acts on every dialog once it is initialised; removed at the end.
struct HookScope {
    explicit HookScope(std::function<void(HWND)> act)
    {
        SetDialogInitHookForTesting([act](CDialog&, HWND hwnd) { act(hwnd); });
    }
    ~HookScope() { SetDialogInitHookForTesting(nullptr); }
};

} // namespace

TEST(RenameDialog, OkHandsBackTheEditedNameAndCancelKeepsTheOld)
{
    struct Case {
        const char* what;
        std::u16string typed;
        int button;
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
        HookScope hook([&](HWND hwnd) {
            shownName = ItemText(hwnd, CDlgRename::kNameEdit);
            char16_t title[64] = {};
            GetWindowTextW(hwnd, title, 64);
            caption = title;
            SetDlgItemTextW(hwnd, CDlgRename::kNameEdit, c.typed.c_str());
            Press(hwnd, c.button);
        });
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
        bool AskObjectName(CKZRDocument&, CKZRData&, std::u16string& name) override
        {
            char16_t buffer[CDlgRename::kNameUnits] = {};
            std::copy(name.begin(), name.end(), buffer);
            CDlgRename dialog(GetModuleHandleW(nullptr));
            if (!dialog.Run(nullptr, buffer, CDlgRename::kNameUnits))
                return false;
            name = buffer;
            return true;
        }
    };
    SetDocumentShellService(std::make_unique<DialogShell>());
    {
        CKZRDocument document;
        document.NewLayout();
        CKZRData* layer = document.GetObjectList()->GetFirst();
        ASSERT_NE(layer, nullptr);
        const std::u16string before = layer->name;
        const std::size_t groups = document.Undo().GetGroupCount();
        {
            HookScope hook([](HWND hwnd) {
                SetDlgItemTextW(hwnd, CDlgRename::kNameEdit, u"高架線レイヤー");
                Press(hwnd, IDOK);
            });
            layer->EditName();
        }
        EXPECT_EQ(layer->name, u"高架線レイヤー");
        EXPECT_EQ(document.Undo().GetGroupCount(), groups + 1);
        // The same name again, or Cancel: nothing to undo.
        {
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
        document.Undo().Undo();
        EXPECT_EQ(layer->name, before);
    }
    SetDocumentShellService(nullptr);
}

TEST(SvgDialog, ShowsTheOutputSizeAndStoresTheOptionsOnOk)
{
    EXPECT_EQ(CDlgSVG::SizeText(4000, 3000, 150), u"LAYOUT SIZE 4000 mm x 3000 mm\nOUTPUT SIZE 6000 mm x 4500 mm");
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
            railShown = SendMessageW(GetDlgItem(hwnd, CDlgSVG::kFlagBoxes[0]), BM_GETCHECK, 0, 0) == BST_CHECKED;
            SetDlgItemTextW(hwnd, CDlgSVG::kZoomEdit, c.typedZoom);
            SendMessageW(GetDlgItem(hwnd, CDlgSVG::kFlagBoxes[6]), BM_SETCHECK, BST_CHECKED, 0);
            Press(hwnd, c.button);
        });
        const int zoomBefore = app->Settings().svgZoom;
        CDlgSVG dialog(GetModuleHandleW(nullptr));
        EXPECT_EQ(dialog.Run(nullptr, 4000, 3000), c.button == IDOK);
        EXPECT_EQ(zoomShown, std::u16string(zoomBefore == 150 ? u"150" : u"80"));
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
