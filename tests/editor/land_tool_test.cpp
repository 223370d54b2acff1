// The land tool's window drawn headless: its settings inputs and their
// clamps, the brush palette's limit, the compatibility-mode variant of the
// texture panel, the reset that asks first, and the press and release rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/app/app_base.h"
#include "core/app/app_settings.h"
#include "core/app/land_brush.h"
#include "core/image/picture.h"
#include "editor/auto_fit.h"
#include "editor/document_view.h"
#include "editor/land_panels.h"
#include "layout/document/document.h"
#include "layout/document/document_fit.h"
#include "layout/document/land.h"
#include "platform/windows/message_box.h"
#include "shell/document_window.h"
#include "shell/imgui_texture.h"
#include "support/imgui_harness/imgui_harness.h"

namespace {

// Drives the land tool's window through a headless ImGui harness and checks what reaches the
// application's settings, its brush list and the document. SetUp puts a view in land mode and
// stores a draw callback, which the harness runs for the frames the tests ask for. The tests find
// controls by their drawn text, click or type, then draw again before they look at the result.
// Settings and brush presets belong to the application object, which outlasts a test, so TearDown
// puts the settings back and tests that add presets delete them again.
class LandTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallEditorServices();
        ASSERT_TRUE(ui.UseProgramWidgets(16));
        app = CAppBase::Get();
        // A copy by value, taken before a test can type into the settings; TearDown writes it
        // back.
        saved = app->Settings();
        document = std::make_unique<CKZRDocument>();
        document->NewLayout();
        document->SetLayoutSize(1000, 1000);
        view = std::make_unique<CAPDocumentView>(host);
        view->AttachDocument(document.get());
        view->OnCommand(502); // land mode, raise
        // The first preset current (one is made when there is none).
        if (app->CountBrushes() == 0)
            app->AddBrush()->MakeCircle(60, 1, 40);
        // Selected explicitly, because deleting a preset leaves none current and an earlier test
        // may have ended that way.
        app->SelectBrush(app->GetBrushList()->GetId());
        window = [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(700, 1100));
            ImGui::Begin("tools");
            // Applies to the next item only, so it must stay directly before the call that draws
            // the window's outer node.
            ImGui::SetNextItemOpen(true);
            view->DrawLandWindow();
            ImGui::End();
        };
    }
    void TearDown() override
    {
        // Cleared here and not in the test that sets it, so that it also goes when an assertion
        // ends that test early.
        platform::SetMessageBoxFunction(nullptr);
        // The view holds a plain pointer to the document, so it goes first.
        view.reset();
        document.reset();
        app->MutableSettings() = saved;
        app->SetLandTool(0);
        SetDocumentFitService(nullptr);
        SetDocumentViewFactory(nullptr);
    }
    // Opens the window's nodes (ImGui keeps them open), the palette last:
    // it shows a text of the same name as the settings node.
    void OpenNodes()
    {
        // Text can be found only once it has been drawn, hence frames before the first search.
        ui.Frames(2, window);
        // Nodes the current tool does not show are skipped. A click toggles a node, so a second
        // call would close what the first one opened.
        for (const char* node : {"地形補助ツール", "ブラシ設定", "ブラシ形状"})
            if (ui.FindText(node))
                ui.ClickText(node, window);
        ui.Frames(2, window);
    }
    bool Shows(const char* text) const { return ui.FindText(text).has_value(); }
    // Replaces the value of the field with this label. A failed assertion returns from this helper
    // only; the calling test goes on.
    void Type(const char* label, const char* value)
    {
        ui.Frames(1, window);
        const auto at = ui.FindText(label);
        ASSERT_TRUE(at) << label << "\n" << ui.DrawnText();
        // The field stands left of its label.
        ui.TypeInto(ImVec2(at->min.x - 120.0f, at->Center().y), value, window);
        ui.Frames(1, window);
    }

    // Larger than the 700 x 1100 window drawn at the origin, so the whole window is on the
    // display. Declared first, so it is destroyed after the view and the document.
    ImGuiHarness ui{800, 1200};
    std::unique_ptr<CKZRDocument> document;
    CKZRWindowDoc host;
    std::unique_ptr<CAPDocumentView> view;
    CAppBase* app = nullptr;
    CAppSettings saved;
    ImGuiHarness::Draw window;
};

TEST_F(LandTool, TypedValuesGoThroughTheClamps)
{
    OpenNodes();
    ASSERT_TRUE(Shows("盛り上げる高さ[mm]")) << ui.DrawnText();
    Type("盛り上げる高さ[mm]", "150");
    // 150 is above the upper limit and is stored as 100; 7.5 below lies inside the range and is
    // stored as typed.
    EXPECT_EQ(app->Settings().brushHighPower, 100.0f);
    Type("盛り上げる高さ[mm]", "7.5");
    EXPECT_EQ(app->Settings().brushHighPower, 7.5f);
    // The brush's own inputs: the builder clamps the strength.
    Type("最大濃度[max1.0]", "-5");
    EXPECT_EQ(app->GetCurrentBrush()->GetStrength(), 0.0f);
    Type("ブラシサイズ[mm]", "80");
    EXPECT_EQ(app->GetCurrentBrush()->GetSize(), 80.0f);
    // Editing strength and size must not turn the circle into another shape.
    EXPECT_EQ(app->GetCurrentBrush()->GetShape(), CLandBrush::kShapeCircle);
}

TEST_F(LandTool, EachToolShowsItsOwnSettings)
{
    // One tool command with a label its panel draws and a label that belongs to another panel; a
    // null `shown` leaves only the absence to check.
    struct Case {
        int command;
        const char* shown;
        const char* hidden;
    };
    const Case cases[] = {
        {502, "盛り上げる高さ[mm]", "掘り下げる高さ[mm]"},
        {503, "掘り下げる高さ[mm]", "盛り上げる高さ[mm]"},
        {504, "スムースブラシの強さ[0.0から1.0]", "平面高度[mm]"},
        {505, "平面高度[mm]", "スムースブラシの強さ[0.0から1.0]"},
        {506, "上位レイヤー自動透過", "消しゴム"},
        {507, "消しゴム", "上位レイヤー自動透過"},
        {508, nullptr, "ブラシ高度上限[mm]"},
    };
    // Opened once, under the raise tool from SetUp; the loop relies on the nodes staying open
    // while the tools change.
    OpenNodes();
    for (const Case& c : cases) {
        view->OnCommand(c.command);
        ui.Frames(2, window);
        if (c.shown) {
            EXPECT_TRUE(Shows(c.shown)) << c.command << "\n" << ui.DrawnText();
        }
        EXPECT_FALSE(Shows(c.hidden)) << c.command;
    }
    // Carve is tool 6; the drill's node is empty.
    view->OnCommand(503);
    EXPECT_EQ(app->GetLandTool(), 6);
    EXPECT_EQ(document->GetEditMode(), kModeLand);
}

TEST_F(LandTool, CompatibilityModeShowsTheNoteAndTheUpdateButton)
{
    // The tool is chosen before the nodes are opened, so that the texture panel is the one they
    // show.
    view->OnCommand(506);
    OpenNodes();
    EXPECT_TRUE(Shows("[LAYER-3]")) << ui.DrawnText();
    EXPECT_TRUE(Shows("テクスチャーブラシの強さ[0.0から1.0]"));
    EXPECT_FALSE(Shows("KZR5互換ポリゴン更新"));
    // Set on the land directly; the window has to pick it up on its next frames without being
    // reopened.
    document->Land().SetK5Mode(true);
    ui.Frames(2, window);
    EXPECT_TRUE(Shows("K5互換モードはレイヤー[0]のみ編集可能")) << ui.DrawnText();
    EXPECT_FALSE(Shows("[LAYER-3]"));
    EXPECT_FALSE(Shows("テクスチャーブラシの強さ[0.0から1.0]"));
    EXPECT_TRUE(Shows("KZR5互換ポリゴン更新"));
    EXPECT_TRUE(Shows("パターン番号指定"));
}

TEST_F(LandTool, AddingStopsAtThirtyTwoPresets)
{
    const int start = app->CountBrushes();
    ASSERT_LT(start, 32);
    OpenNodes();
    // Counts from whatever presets exist: with 1 at the start, 31 clicks lead to 32.
    for (int i = app->CountBrushes(); i < 32; ++i) {
        ASSERT_TRUE(ui.ClickText("ブラシを追加する", window)) << ui.DrawnText();
        ui.Frames(1, window);
        ASSERT_EQ(app->CountBrushes(), i + 1);
    }
    // The new preset is a circle of the new-brush shape, and current.
    const CLandBrush* last = app->GetCurrentBrush();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->GetSize(), 60.0f);
    EXPECT_EQ(last->GetInnerSize(), 40.0f);
    // The button is still drawn at the limit, but the click must leave the count at 32.
    ASSERT_TRUE(ui.ClickText("ブラシを追加する", window));
    ui.Frames(1, window);
    EXPECT_EQ(app->CountBrushes(), 32);
    // Deleting leaves no preset current: a press then starts nothing.
    ASSERT_TRUE(ui.ClickText("選択ブラシを削除する", window));
    ui.Frames(1, window);
    EXPECT_EQ(app->CountBrushes(), 31);
    EXPECT_FALSE(app->GetCurrentBrush());
    view->OnLandMouseDown();
    EXPECT_FALSE(view->IsLandStrokeRunning());
    EXPECT_EQ(document->Land().Strokes().GetCount(), 0u);
    // The presets the program had before stay for the other tests.
    while (app->CountBrushes() > start) {
        // Walks to the tail, where added presets stand, and deletes from there until the starting
        // count is reached.
        CLandBrush* last = app->GetBrushList();
        while (last->GetNext())
            last = static_cast<CLandBrush*>(last->GetNext());
        app->SelectBrush(last->GetId());
        app->DeleteCurrentBrush();
    }
}

TEST_F(LandTool, PresetsAddedAndDeletedInTurnReuseTheirPreviews)
{
    OpenNodes();
    ui.Frames(1, window);
    // Taken after the palette has been drawn, so the previews of the existing presets are already
    // counted.
    const std::size_t before = CountImGuiTextures();
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(ui.ClickText("ブラシを追加する", window)) << ui.DrawnText();
        ui.Frames(1, window);
        ASSERT_TRUE(ui.ClickText("選択ブラシを削除する", window));
        ui.Frames(1, window);
    }
    // One texture kept per round would give 40 here. The subtraction is unsigned, so a count below
    // `before` would wrap round and fail too.
    EXPECT_LE(CountImGuiTextures() - before, 2u);
    app->SelectBrush(app->GetBrushList()->GetId());
}

TEST_F(LandTool, PaletteShowsTheBrushPreviewAsTexture200)
{
    CLandBrush* brush = app->AddBrush();
    ASSERT_NE(brush, nullptr);
    brush->MakeCircle(100.0f, 1.0f, 0.0f);
    // No frame is drawn in this test; the picture is compared while it is still pending on the
    // texture.
    CIMGUITexture* texture = LandBrushPreview(*brush);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetResourceId(), 200);
    const CGPicture& shown = texture->GetPendingPicture();
    const CGPicture expected = brush->BuildPreview();
    ASSERT_EQ(shown.GetWidth(), 32);
    ASSERT_EQ(shown.GetHeight(), 32);
    // Must hold before the comparison below, which reads as many bytes from `shown` as `expected`
    // has.
    ASSERT_EQ(shown.GetByteSize(), expected.GetByteSize());
    EXPECT_TRUE(std::equal(expected.GetPixels(), expected.GetPixels() + expected.GetByteSize(), shown.GetPixels()));
    app->SelectBrush(brush->GetId());
    app->DeleteCurrentBrush();
    app->SelectBrush(app->GetBrushList()->GetId());
}

TEST_F(LandTool, PresetsStandFiveInARow)
{
    const int start = app->CountBrushes();
    // Six is the least that puts a button in the second row.
    while (app->CountBrushes() < 6)
        app->AddBrush()->MakeCircle(60, 1, 40);
    // Ids in list order, which is the order the buttons are expected in: ids[4] ends the first row
    // and ids[5] starts the second.
    std::vector<int> ids;
    for (CLandBrush* b = app->GetBrushList(); b; b = static_cast<CLandBrush*>(b->GetNext()))
        ids.push_back(b->GetId());
    app->SelectBrush(ids[0]);
    OpenNodes();
    const auto title = ui.FindText("ブラシの選択");
    ASSERT_TRUE(title) << ui.DrawnText();
    // Buttons of 32 pixels with a frame of 2 on each side.
    const ImVec2 spacing = ImGui::GetStyle().ItemSpacing;
    // 32 + 2 * 2 = 36 pixels per button plus the style's gap; half a button, 18, leads to its
    // centre. Column 4 is thus centred 4 * step + 18 right of the title's left edge.
    const float step = 36.0f + spacing.x, row = 36.0f + spacing.y;
    auto centre = [&](int column, int line) {
        return ImVec2(title->min.x + column * step + 18.0f, title->max.y + spacing.y + line * row + 18.0f);
    };
    ui.Click(centre(4, 0), window);
    EXPECT_EQ(app->GetCurrentBrushId(), ids[4]);
    // The sixth starts the second row; nothing stands sixth in the first.
    ui.Click(centre(5, 0), window);
    EXPECT_EQ(app->GetCurrentBrushId(), ids[4]);
    ui.Click(centre(0, 1), window);
    EXPECT_EQ(app->GetCurrentBrushId(), ids[5]);
    while (app->CountBrushes() > start) {
        // Deletes from the end, so the ids before it still match the list: with 6 presets and a
        // start of 1, ids[5] goes first and ids[1] last.
        app->SelectBrush(ids[std::size_t(app->CountBrushes() - 1)]);
        app->DeleteCurrentBrush();
    }
}

TEST_F(LandTool, ResetOfAllLayersAsksFirst)
{
    CLand& land = document->Land();
    std::fill(land.MutableLayer(1).weights.begin(), land.MutableLayer(1).weights.end(), 0.5f);
    document->Undo().MarkSaved();
    // Static because the message box hook is given a lambda without captures, which can still
    // reach static locals.
    static int answer;
    static int asked;
    // A static keeps its value when the test is repeated in one process.
    asked = 0;
    platform::SetMessageBoxFunction([](const void*, std::u16string_view, std::u16string_view, unsigned) {
        ++asked;
        return answer;
    });
    OpenNodes();
    answer = platform::IDCANCEL;
    ASSERT_TRUE(ui.ClickText("地形テクスチャー全リセット", window)) << ui.DrawnText();
    ui.Frames(1, window);
    EXPECT_EQ(asked, 1);
    // Cancel must leave both the weights and the modified flag alone.
    EXPECT_EQ(land.GetLayer(1).weights[0], 0.5f);
    EXPECT_FALSE(document->Undo().IsModified());
    answer = platform::IDOK;
    ASSERT_TRUE(ui.ClickText("地形テクスチャー全リセット", window));
    ui.Frames(1, window);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(land.GetLayer(1).weights[0], 0.0f);
    EXPECT_TRUE(document->Undo().IsModified());
}

TEST_F(LandTool, ReleaseMarksModifiedWithOrWithoutAPress)
{
    document->Undo().MarkSaved();
    view->OnLandMouseUp();
    EXPECT_TRUE(document->Undo().IsModified());
    EXPECT_FALSE(view->IsLandStrokeRunning());

    view->OnLandMouseDown();
    EXPECT_TRUE(view->IsLandStrokeRunning());
    EXPECT_EQ(document->Land().Strokes().GetCount(), 1u);
    // Clears the flag the first release set, so the last check can only pass through the second
    // release.
    document->Undo().MarkSaved();
    view->OnLandMouseUp();
    EXPECT_FALSE(view->IsLandStrokeRunning());
    EXPECT_TRUE(document->Undo().IsModified());
}

// The view goes away mid-stroke: the stroke is ended through its release
// and applied at once, so nothing waits for a frame that will not come.
TEST_F(LandTool, AStrokeTheViewLeavesIsEndedAndApplied)
{
    struct Case {
        const char* name;
        // Takes the owning pointer by reference, so that a case can destroy the view itself.
        void (*leave)(std::unique_ptr<CAPDocumentView>& view);
    };
    const Case cases[] = {
        {"mouse lost", [](std::unique_ptr<CAPDocumentView>& v) { v->OnMouseLost(); }},
        {"document detached", [](std::unique_ptr<CAPDocumentView>& v) { v->AttachDocument(nullptr); }},
        {"view destroyed", [](std::unique_ptr<CAPDocumentView>& v) { v.reset(); }},
    };
    CLand& land = document->Land();
    app->SetBrushHighPower(4.0f);
    // A full-strength brush, whatever an earlier test typed into the preset.
    app->GetCurrentBrush()->MakeCircle(60, 1, 40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lets a case follow one that destroyed the view; attaching below likewise repairs the
        // detached case.
        if (!view)
            view = std::make_unique<CAPDocumentView>(host);
        view->AttachDocument(document.get());
        view->OnCommand(502);
        // Flattened each time, or the hill raised by the previous case would satisfy the height
        // check.
        for (int r = 0; r < land.GetRows(); ++r)
            for (int col = 0; col < land.GetColumns(); ++col)
                land.SetSample(col, r, 0.0f);
        document->Undo().MarkSaved();
        view->OnLandMouseDown();
        ASSERT_EQ(land.Strokes().GetCount(), 1u);
        c.leave(view);
        if (view) {
            EXPECT_FALSE(view->IsLandStrokeRunning());
        }
        // No frame has been drawn since the press, so the stroke must have been applied within the
        // leaving call.
        EXPECT_EQ(land.Strokes().GetCount(), 0u);
        // The raise height is 4, so a peak above 3 shows that the stroke really reached the ground
        // and was not just dropped.
        EXPECT_GT(*std::max_element(land.GetHeights().begin(), land.GetHeights().end()), 3.0f);
        EXPECT_TRUE(document->Undo().IsModified());
    }
}

} // namespace
