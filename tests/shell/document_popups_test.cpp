// The document window's layout-size and environment-settings popups in a
// headless ImGui context: typed sides kept in range, the set button giving
// the document its new size, the other button changing nothing.
#include "shell/document_popups.h"

#include <gtest/gtest.h>

#include "layout/document/core/document.h"
#include "support/imgui_harness/imgui_harness.h"

namespace {

class DocumentPopupsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GetDocumentPopupState() = DocumentPopupState{};
        ASSERT_TRUE(ui.UseProgramWidgets());
        document.NewLayout();
        document.SetLayoutSize(4000, 3000);
    }
    void TearDown() override { GetDocumentPopupState() = DocumentPopupState{}; }

    void RequestLayoutSize()
    {
        GetDocumentPopupState().layoutSizeOpen = true;
        GetDocumentPopupState().layoutSizeReload = true;
        ui.Frames(3, draw);
    }
    // The integer field left of a label (the field is 160 pixels wide and
    // ends with its two step buttons).
    ImVec2 FieldOf(const char* label) const
    {
        const auto r = ui.FindText(label);
        return r ? ImVec2(r->min.x - 130.0f, r->Center().y) : ImVec2(-1, -1);
    }

    ImGuiHarness ui{800, 600};
    CKZRDocument document;
    bool set = false;
    ImGuiHarness::Draw draw = [this] { set = DrawLayoutSizePopup(document, 1.0f) || set; };
};

TEST_F(DocumentPopupsTest, TypedSidesAreKeptInRange)
{
    EXPECT_EQ(ClampLayoutSide(-5), 400);
    RequestLayoutSize();
    ASSERT_TRUE(ui.FindText("現在のレイアウトサイズ")) << ui.DrawnText();
    EXPECT_TRUE(ui.FindText("4000x3000")); // spaces are not matched
    EXPECT_EQ(GetDocumentPopupState().width, 4000);
    EXPECT_EQ(GetDocumentPopupState().depth, 3000);
    const struct {
        const char* typed;
        int kept;
    } cases[] = {{"50", 400}, {"200000", 100000}, {"2500", 2500}, {"400", 400}, {"100000", 100000}};
    for (const auto& c : cases) {
        ui.TypeInto(FieldOf("Xサイズ"), c.typed, draw);
        EXPECT_EQ(GetDocumentPopupState().width, c.kept) << c.typed;
        ui.TypeInto(FieldOf("Yサイズ"), c.typed, draw);
        EXPECT_EQ(GetDocumentPopupState().depth, c.kept) << c.typed;
    }
    EXPECT_EQ(document.GetWidth(), 4000u); // nothing set before the button
    EXPECT_FALSE(set);
}

TEST_F(DocumentPopupsTest, SetButtonSizesTheLayoutAndTheOtherChangesNothing)
{
    RequestLayoutSize();
    ui.TypeInto(FieldOf("Xサイズ"), "6000", draw);
    ui.TypeInto(FieldOf("Yサイズ"), "50", draw);
    const auto keep = ui.FindText("変更しない");
    ASSERT_TRUE(keep);
    ui.Click(keep->Center(), draw);
    EXPECT_FALSE(set);
    EXPECT_FALSE(GetDocumentPopupState().layoutSizeOpen);
    EXPECT_EQ(document.GetWidth(), 4000u);
    ui.Frames(2, draw);
    EXPECT_FALSE(ui.FindText("現在のレイアウトサイズ")); // closed

    // Asked again, the fields start from the document's size.
    RequestLayoutSize();
    EXPECT_EQ(GetDocumentPopupState().width, 4000);
    ui.TypeInto(FieldOf("Xサイズ"), "6000", draw);
    ui.TypeInto(FieldOf("Yサイズ"), "50", draw);
    const auto apply = ui.FindText("レイアウトサイズを設定する");
    ASSERT_TRUE(apply);
    ui.Click(apply->Center(), draw);
    EXPECT_TRUE(set);
    EXPECT_EQ(document.GetWidth(), 6000u);
    EXPECT_EQ(document.GetDepth(), 400u);
    EXPECT_FALSE(GetDocumentPopupState().layoutSizeOpen);
}

TEST_F(DocumentPopupsTest, EnvironmentSettingsOpensAndClosesWithItsButton)
{
    const auto env = [] { DrawEnvironmentSettingsPopup(1.0f); };
    ui.Frames(2, env);
    EXPECT_FALSE(ui.FindText("GUIスタイル")); // not asked for
    GetDocumentPopupState().environmentOpen = true;
    ui.Frames(3, env);
    ASSERT_TRUE(ui.FindText("GUIスタイル")) << ui.DrawnText();
    const auto close = ui.FindText("環境設定を閉じる");
    ASSERT_TRUE(close);
    ui.Click(close->Center(), env);
    EXPECT_FALSE(GetDocumentPopupState().environmentOpen);
    ui.Frames(2, env);
    EXPECT_FALSE(ui.FindText("GUIスタイル"));
}

} // namespace
