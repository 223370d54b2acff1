// The land's panels drawn headless: pattern selection by click, Shift and
// Ctrl; the replace panel's command; the texture panel's division radio
// buttons and texture loading through the file dialog.
#include "editor/land_panels.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/app/app_base.h"
#include "core/app/app_services.h"
#include "layout/document/document.h"
#include "layout/document/land.h"
#include "platform/paint/bitmap.h"
#include "shell/imgui_texture.h"
#include "support/file_bytes.h"
#include "support/imgui_harness/imgui_harness.h"

namespace {

// All steps run on one selection, so each row starts from the result of the row before it and the
// rows cannot be reordered.
TEST(PatternSelection, ClicksShiftAndCtrlFollowTheLastClick)
{
    struct Step {
        int pattern;
        bool shift, ctrl;
        // Compared in order: Ctrl appends at the end, as in 7, 9, 3, while a Shift range ascends
        // even when it is clicked downwards.
        std::vector<std::uint8_t> after;
        // Stays put when a click adds nothing: removing 4 leaves it at 5, and Ctrl on the already
        // selected 7 leaves it at 9.
        int lastClicked;
    };
    // Shift replaces the selection with the range from the last click: 2 then 5 gives 2 to 5, and
    // in the last step 3 then 1 drops 7 and 9 and gives 1 to 3.
    const Step steps[] = {
        {2, false, false, {2}, 2},       {5, true, false, {2, 3, 4, 5}, 5},
        {4, false, false, {2, 3, 5}, 5}, // a selected one is removed alone
        {7, false, false, {7}, 7},       // an unselected one is selected alone
        {9, false, true, {7, 9}, 9},     // Ctrl adds
        {7, false, true, {7, 9}, 9},     // once
        {3, true, true, {7, 9, 3}, 3},   // Ctrl is checked first
        {1, true, false, {1, 2, 3}, 1},  // Shift runs down as well
    };
    PatternSelection selection;
    for (const Step& s : steps) {
        selection.Click(s.pattern, s.shift, s.ctrl);
        EXPECT_EQ(selection.patterns, s.after) << s.pattern;
        EXPECT_EQ(selection.lastClicked, s.lastClicked) << s.pattern;
    }
    // The last click is reset along with the patterns, so no later Shift range starts from a
    // cleared one.
    selection.Clear();
    EXPECT_TRUE(selection.patterns.empty());
    EXPECT_EQ(selection.lastClicked, 0);
}

// Answers the open-file dialog with a path, or as cancelled when empty.
class FakeDialogs : public AppDialogService {
public:
    bool ChooseOpenFile(const OpenFileDialogRequest& request, std::u16string& path) override
    {
        // Counted before the cancel check, so a cancelled dialog counts as asked too.
        ++asked;
        lastRequest = request;
        if (chosen.empty())
            return false;
        path = chosen;
        return true;
    }
    int asked = 0;
    OpenFileDialogRequest lastRequest;
    // Empty from the start: the fake cancels until a test sets a path.
    std::u16string chosen;
};

// Drives the panels through drawn frames and clicks on their texts, then checks the land, the undo
// state and the fake dialog. The app and the panel state are shared beyond one test, so SetUp puts
// known values in them.
class LandPanels : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ui.UseProgramWidgets(16));
        app = CAppBase::Get();
        ASSERT_TRUE(app);
        auto fake = std::make_unique<FakeDialogs>();
        // The raw pointer is taken before ownership moves to the app. It is valid only until
        // TearDown removes the service.
        dialogs = fake.get();
        app->SetDialogs(std::move(fake));
        app->SetLastFolder(u"/home/user/textures/");
        document = std::make_unique<CKZRDocument>();
        document->NewLayout();
        document->SetLayoutSize(400, 400);
        // Setting up the layout must not count as an edit, because the tests read IsModified to
        // see whether a panel changed something.
        document->Undo().MarkSaved();
        GetLandPanelState() = LandPanelState{};
    }
    void TearDown() override
    {
        app->SetDialogs(nullptr);
        document.reset();
    }
    CLand& Land() { return document->Land(); }

    // Opens one of the two panels and draws a few frames, so that its texts can be found and
    // clicked afterwards.
    void Open(bool replace)
    {
        if (replace)
            OpenTextureReplacePanel();
        else
            OpenLandTexturePanel();
        ui.Frames(3, panels);
    }
    // Clicks a widget by its visible text and draws one more frame for the result. A failed
    // assertion leaves only this helper, not the calling test; the message lists what was drawn
    // instead.
    void Press(const char* text)
    {
        ASSERT_TRUE(ui.ClickText(text, panels)) << text << "\n" << ui.DrawnText();
        ui.Frames(1, panels);
    }

    ImGuiHarness ui{1000, 1200};
    CAppBase* app = nullptr;
    FakeDialogs* dialogs = nullptr;
    std::unique_ptr<CKZRDocument> document;
    // Both panels are drawn in every frame, and the Open call decides which one shows. The land is
    // fetched anew each time, so the current document is used.
    ImGuiHarness::Draw panels = [this] {
        ImGui::Begin("editor");
        ImGui::End();
        DrawLandTexturePanel(Land());
        DrawTextureReplacePanel(Land());
    };
};

TEST_F(LandPanels, ReplaceNeedsBothSelections)
{
    // A reference into the layer, so the panel's edits show up here directly.
    auto& patterns = Land().MutableLayer(0).patterns;
    ASSERT_FALSE(patterns.empty());
    // Alternating 0 and 1 gives the replacement both cells to change and cells to leave alone.
    for (std::size_t i = 0; i < patterns.size(); ++i)
        patterns[i] = std::uint8_t(i % 2);
    const auto before = patterns;
    Open(true);
    ASSERT_TRUE(ui.FindText("テクスチャーパターンを置き換えます。")) << ui.DrawnText();
    LandPanelState& state = GetLandPanelState();
    // Only the search side is selected, so the button must change nothing.
    state.search.Click(1, false, false);
    Press("テクスチャーを置換する");
    EXPECT_EQ(patterns, before);

    // Pattern 3 does not occur in the layer yet, so each 3 found later comes from the replacement:
    // 0, 1, 0, 1 becomes 0, 3, 0, 3.
    state.replacement.Click(3, false, false);
    Press("テクスチャーを置換する");
    // A fatal check stops at the first wrong cell instead of reporting one failure for each.
    for (std::size_t i = 0; i < patterns.size(); ++i)
        ASSERT_EQ(patterns[i], before[i] == 1 ? 3 : before[i]) << i;

    Press("選択をすべて解除する");
    EXPECT_TRUE(state.search.patterns.empty());
    EXPECT_TRUE(state.replacement.patterns.empty());
    // A new opening starts on layer 0 with nothing selected.
    state.targetLayer = 2;
    state.search.Click(4, false, false);
    // No frame is drawn before the checks, so the reset has to happen in the opening call itself.
    OpenTextureReplacePanel();
    EXPECT_EQ(state.targetLayer, 0);
    EXPECT_TRUE(state.search.patterns.empty());
}

TEST_F(LandPanels, DivisionChangesOnlyWhenAnotherIsChosen)
{
    // The test relies on this start value: it makes "2x2" the choice already in force, which must
    // not mark the layout as modified.
    ASSERT_EQ(Land().GetDivision(), 2);
    Open(false);
    ASSERT_TRUE(ui.FindText("テクスチャー分割数")) << ui.DrawnText();
    Press("2x2");
    EXPECT_EQ(Land().GetDivision(), 2);
    EXPECT_FALSE(document->Undo().IsModified());
    Press("4x4");
    EXPECT_EQ(Land().GetDivision(), 4);
    EXPECT_TRUE(document->Undo().IsModified());
    // The close button ends the popup.
    Press("テクスチャー管理を閉じる");
    ui.Frames(1, panels);
    EXPECT_FALSE(ui.FindText("テクスチャー分割数"));
}

TEST_F(LandPanels, LayerTextureLoadsOnlyFromAChosenImage)
{
    Open(false);
    const std::int32_t id = Land().GetSlot(0).textureId;
    const int width = Land().GetSlot(0).picture.GetWidth();

    // Cancelled: nothing changes.
    Press("テクスチャーの読み込み");
    // Shows that the button did reach the dialog; without it, the unchanged texture below would
    // prove nothing.
    EXPECT_EQ(dialogs->asked, 1);
    EXPECT_EQ(dialogs->lastRequest.title, u"テクスチャー画像");
    EXPECT_EQ(dialogs->lastRequest.filterPattern, u"*.png;*.bmp;*.jpg");
    EXPECT_EQ(dialogs->lastRequest.initialFolder, u"/home/user/textures/");
    EXPECT_EQ(Land().GetSlot(0).textureId, id);
    EXPECT_FALSE(document->Undo().IsModified());
    // A cancelled dialog must not move the remembered folder either.
    EXPECT_EQ(app->GetLastFolder(), u"/home/user/textures/");

    // A file that is no image is refused.
    const auto text = kzr_test::TestFile("notes.png");
    // The name ends in .png and fits the filter, so only the content can give the file away.
    kzr_test::WriteFileBytes(text, "not a picture");
    dialogs->chosen = kzr_test::ToU16(text);
    Press("テクスチャーの読み込み");
    EXPECT_EQ(Land().GetSlot(0).picture.GetWidth(), width);
    EXPECT_FALSE(document->Undo().IsModified());

    // A picture replaces layer 0's texture and marks the layout modified.
    const auto png = kzr_test::TestFile("layer.png");
    // Unequal sides, so that a swap of width and height would be noticed.
    platform::Bitmap bitmap(24, 16);
    ASSERT_EQ(bitmap.SavePng(kzr_test::ToU16(png)), 0);
    dialogs->chosen = kzr_test::ToU16(png);
    Press("テクスチャーの読み込み");
    EXPECT_EQ(Land().GetSlot(0).picture.GetWidth(), 24);
    EXPECT_EQ(Land().GetSlot(0).picture.GetHeight(), 16);
    EXPECT_TRUE(document->Undo().IsModified());
    // The remembered folder is now that of the chosen file, with the separator at its end.
    EXPECT_EQ(app->GetLastFolder(), kzr_test::ToU16(png.parent_path()) + u"/");
    ui.Frames(1, panels);
    EXPECT_TRUE(ui.FindText("サイズ : 24 x 16")) << ui.DrawnText();
}

// The layer previews of many lands shown in turn reuse a few textures;
// a texture change remakes a land's previews in place, and forgetting the
// land (its document closing) lets its pictures go.
TEST_F(LandPanels, LayerPreviewsStayFewAndGoWithTheirLand)
{
    CGPicture picture;
    ASSERT_EQ(picture.Create(8, 8, 32), S_OK);
    picture.FillRect(0, 0, 8, 8, 10, 200, 30, 255);
    // Textures may exist already, so the limits below apply to the increase over this count.
    const std::size_t before = CountImGuiTextures();
    // Keeps all twelve documents alive through the loop, so a low count comes from reuse and not
    // from lands being destroyed.
    std::vector<std::unique_ptr<CKZRDocument>> others;
    for (int i = 0; i < 12; ++i) {
        others.push_back(std::make_unique<CKZRDocument>());
        CLand& land = others.back()->Land();
        others.back()->NewLayout();
        others.back()->SetLayoutSize(200, 200);
        for (int layer = 0; layer < kLandLayerCount; ++layer) {
            ASSERT_EQ(land.SetLayerTexture(layer, &picture), S_OK);
            ASSERT_TRUE(LandLayerPreview(land, layer));
        }
    }
    // Twelve lands asked for 12 * kLandLayerCount previews; at most four lands' worth may remain
    // as textures.
    EXPECT_LE(CountImGuiTextures() - before, std::size_t(4 * kLandLayerCount));

    ASSERT_EQ(Land().SetLayerTexture(0, &picture), S_OK);
    CIMGUITexture* shown = LandLayerPreview(Land(), 0);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->HasPicture());
    const std::size_t shownCount = CountImGuiTextures();
    // Recolours only the source picture. The SetLayerTexture call that follows is the texture
    // change the preview has to take up.
    picture.FillRect(0, 0, 8, 8, 200, 10, 30, 255);
    ASSERT_EQ(Land().SetLayerTexture(0, &picture), S_OK);
    ASSERT_TRUE(LandLayerPreview(Land(), 0));
    EXPECT_TRUE(LandLayerPreview(Land(), 0)->HasPicture());
    // An equal count means that the changed preview took no additional texture.
    EXPECT_EQ(CountImGuiTextures(), shownCount);

    CIMGUITexture* last = LandLayerPreview(Land(), 0);
    ForgetLandPreviews(Land());
    // The texture object can still be queried after the land is forgotten; only its picture is
    // gone.
    EXPECT_FALSE(last->HasPicture());
    EXPECT_LE(CountImGuiTextures() - before, std::size_t(4 * kLandLayerCount));
}

} // namespace
