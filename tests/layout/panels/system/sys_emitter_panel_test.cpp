// The emitter panel through the headless ImGui harness with the shell's
// widget helpers: typed values are bounded by the group setters, each edit
// is one undo group and undo restores it, widgets show and hide with the
// flags they depend on, the function combo sets the function's parameter,
// a colour drag is one group, and a preset applied from the panel is undone
// at once.
#include <gtest/gtest.h>

#include <string>

#include "layout/objects/object_test_document.h"
#include "layout/objects/system/sys_emitter.h"
#include "support/imgui_harness/imgui_harness.h"

namespace {

// The part is stored and looked up again under this id, so both uses must agree.
constexpr std::uint32_t kEmitterPartId = 55006;

// Holds a document with one emitter and a harness that draws its property panel. The helpers work
// on the text drawn last, so a test must draw a frame after a change before it looks for widgets
// that appear or vanish.
class EmitterPanelTest : public ::testing::Test {
protected:
    // The window is very tall so that opened sections stay in view and their labels can be found.
    EmitterPanelTest() : ui(800, 2600)
    {
        auto part = MakeSquarePart(kEmitterPartId, 10.0f);
        // Has to be set before the object is created, because the cast below expects the part to
        // yield an emitter.
        part->kindCode = kSystemPartEmitter;
        doc.AddPart(std::move(part));
        doc.BeginUndoGroup(10);
        // The part was moved into the document, so it is fetched again by id. A failed cast gives
        // null, which SetUp catches.
        emitter = dynamic_cast<CKZRSYSEmitter*>(doc.list.CreateObject(doc.parts.at(kEmitterPartId).get(), 0));
        // Creating the emitter makes a group of its own, which is why tests compare group counts
        // with a starting value instead of zero.
        doc.EndUndoGroup();
        panel = [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(780, 2580));
            ImGui::Begin("construction");
            emitter->DrawPropertyPanel();
            ImGui::End();
        };
    }

    // These checks are here and not in the constructor, because a fatal gtest assertion returns
    // from its function and cannot be used in a constructor.
    void SetUp() override
    {
        ASSERT_NE(emitter, nullptr);
        ASSERT_TRUE(ui.UseProgramWidgets(16));
        ui.Frames(2, panel);
    }

    // Opens a closed section by clicking its header.
    void Open(const char* header)
    {
        // A click on the header toggles the section, so a second call with the same header closes
        // it.
        ASSERT_TRUE(ui.ClickText(header, panel)) << header << "\n" << ui.DrawnText();
        // The contents are drawn only in the frame after the click, and the helpers need them on
        // screen.
        ui.Frames(1, panel);
    }
    bool Shows(const char* text) const { return ui.FindText(text).has_value(); }
    // Types into the field on the line of the label (fields start after the
    // section indent).
    void Type(const char* label, const char* text)
    {
        // A failed assertion leaves only this helper; the test that called it goes on.
        ASSERT_TRUE(Shows(label)) << label << "\n" << ui.DrawnText();
        ui.TypeInto(ui.LineStart(label, 60.0f), text, panel);
    }
    // Opens the combo on the label's line and picks the item.
    void Choose(const char* label, const char* item)
    {
        ASSERT_TRUE(Shows(label)) << label;
        ui.Click(ui.LineStart(label, 60.0f), panel);
        // The list opens after the click, so a frame is needed before its items can be found.
        ui.Frames(1, panel);
        ASSERT_TRUE(ui.ClickText(item, panel)) << item << "\n" << ui.DrawnText();
    }
    // Unlike Open, this draws no extra frame after the click, so callers add one before checking
    // which widgets are shown.
    void Press(const char* text) { ASSERT_TRUE(ui.ClickText(text, panel)) << text << "\n" << ui.DrawnText(); }

    TestObjectDocument doc;
    CKZRSYSEmitter* emitter = nullptr;
    ImGuiHarness ui;
    ImGuiHarness::Draw panel;
};

TEST_F(EmitterPanelTest, TypedValuesAreBoundedAndEachEditIsUndone)
{
    Open("パーティクル基本");
    const std::size_t groups = doc.groups.size();
    // The fields differ in type, so each case carries a check of its own instead of an expected
    // value. For example, a typed 60000 particles is stored as 50000 and -5 as 0.
    struct Case {
        const char* label;
        const char* typed;
        std::function<bool()> stored;
    } cases[] = {
        {"パーティクル数", "60000", [&] { return emitter->params.basic.particleCount == 50000; }},
        {"パーティクル数", "-5", [&] { return emitter->params.basic.particleCount == 0; }},
        {"パーティクルサイズdx(mm)", "3000", [&] { return emitter->params.particle.size[0] == 2048.0f; }},
        {"生成平面サイズdy(mm)", "123.5", [&] { return emitter->params.basic.areaSize[1] == 123.5; }},
        {"生成数/フレーム", "25000", [&] { return emitter->params.frame.particlesPerFrame == 20000; }},
        {"地形オフセット(mm)", "-30000", [&] { return emitter->params.time.terrainOffset == -20000.0f; }},
    };
    std::size_t expected = groups;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SCOPED_TRACE(c.typed);
        Type(c.label, c.typed);
        EXPECT_TRUE(c.stored());
        // The count rises by one for each entry, clamped or not; with the combo below, the seven
        // edits make seven groups.
        EXPECT_EQ(doc.groups.size(), ++expected);
    }
    // The display mode combo offers only its two modes.
    Choose("表示モード", "視線スプライト");
    EXPECT_EQ(emitter->params.particle.displayMode, 1);
    EXPECT_EQ(doc.groups.size(), ++expected);

    // Default parameters are what the new emitter started with, so undoing back to the starting
    // count must give them again.
    const EmitterParams fresh;
    while (doc.groups.size() > groups)
        doc.Undo();
    EXPECT_EQ(emitter->params.basic, fresh.basic);
    EXPECT_EQ(emitter->params.particle, fresh.particle);
    EXPECT_EQ(emitter->params.frame, fresh.frame);
    EXPECT_EQ(emitter->params.time.terrainOffset, 0.0f);
}

TEST_F(EmitterPanelTest, SeedAndLifetimeWidgetsFollowTheirFlags)
{
    Open("パーティクル基本");
    // Set directly, without an undo group, so that the field shows a value easy to recognise once
    // it appears.
    emitter->params.animation.seed = 4321;
    ui.Frames(1, panel);
    EXPECT_FALSE(Shows("乱数の初期値"));
    // Automatic seeding starts on; this click turns it off, and the seed field is drawn from the
    // next frame.
    Press("乱数初期値を自動設定");
    EXPECT_EQ(emitter->params.animation.autoSeed, 0);
    ui.Frames(1, panel);
    ASSERT_TRUE(Shows("乱数の初期値"));
    EXPECT_TRUE(Shows("4321")) << ui.DrawnText();
    // Above the limit, so 10000000 is stored.
    Type("乱数の初期値", "20000000");
    EXPECT_EQ(emitter->params.animation.seed, 10000000);
    // The first undo takes back the typed seed and returns to the 4321 set above; the second
    // restores the automatic flag.
    doc.Undo();
    EXPECT_EQ(emitter->params.animation.seed, 4321);
    doc.Undo();
    EXPECT_EQ(emitter->params.animation.autoSeed, 1);

    Open("パーティクル基本"); // closed again, out of the way
    Open("パーティクル時間");
    // This section lies inside the time section, which must be opened first.
    Open("生存期間");
    EXPECT_TRUE(Shows("生存期間(ms)"));
    // 6000000 ms is cut to 5400000 ms, which is 90 minutes.
    Type("生存期間(ms)", "6000000");
    EXPECT_EQ(emitter->params.speed.lifetime, 5400000);
    // Permanent lifetime hides the two lifetime fields but must leave the start and end times of
    // generation.
    Press("生存期間を永続にする");
    EXPECT_EQ(emitter->params.animation.permanentLifetime, 1);
    ui.Frames(1, panel);
    EXPECT_FALSE(Shows("生存期間(ms)"));
    EXPECT_FALSE(Shows("生存期間増加分(ms)"));
    EXPECT_TRUE(Shows("生成開始時間(ms)"));
    EXPECT_TRUE(Shows("生成終了時間(ms)"));
}

TEST_F(EmitterPanelTest, FunctionChoiceSetsItsParameterAndUndoBringsBackThePrevious)
{
    // A value that choosing GAMMA does not produce, so the last undo can be seen to restore it and
    // not some default.
    emitter->params.animation.fade.parameter = 0.7f;
    Open("パーティクル時間");
    Open("透明度");
    ASSERT_TRUE(Shows("透明度アニメ関数パラメータ"));
    const std::size_t groups = doc.groups.size();
    // The choice writes both the function and its parameter, 2 for GAMMA, in a single group.
    Choose("透明度アニメ関数", "GAMMA");
    EXPECT_EQ(emitter->params.animation.fade.function, kEmitterGamma);
    EXPECT_EQ(emitter->params.animation.fade.parameter, 2.0f);
    EXPECT_EQ(doc.groups.size(), groups + 1);
    // With GAMMA chosen the parameter is limited to 3.
    Type("透明度アニメ関数パラメータ", "5");
    EXPECT_EQ(emitter->params.animation.fade.parameter, 3.0f);
    EXPECT_EQ(doc.groups.size(), groups + 2);
    doc.Undo();
    EXPECT_EQ(emitter->params.animation.fade.parameter, 2.0f);
    // One undo must bring back the function and its old parameter together; restoring only the
    // function would leave 2 in a linear fade.
    doc.Undo();
    EXPECT_EQ(emitter->params.animation.fade.function, kEmitterLinear);
    EXPECT_EQ(emitter->params.animation.fade.parameter, 0.7f);

    // Unsynchronised, the times show instead of the function.
    Press("透明度アニメを生存期間に同期する");
    ui.Frames(1, panel);
    EXPECT_FALSE(Shows("透明度アニメ関数パラメータ"));
    EXPECT_TRUE(Shows("透明化時間(ms)"));
    Type("透明化時間(ms)", "1500");
    EXPECT_EQ(emitter->params.time.fadeTime, 1500);
}

TEST_F(EmitterPanelTest, LightEditsAndAColourDragAreOneGroupEach)
{
    // The drag below changes red only. A nonzero fourth component shows whether the edit
    // overwrites the rest of the colour.
    emitter->params.light.colour[3] = 0.25f;
    Open("光源");
    const std::size_t groups = doc.groups.size();
    Press("ライトON/OFF");
    EXPECT_EQ(emitter->params.light.on, 1);
    Press("パーティクル連動");
    EXPECT_EQ(emitter->params.light.mode, 1);
    EXPECT_EQ(doc.groups.size(), groups + 2);

    const auto red = ui.FindText("R:");
    ASSERT_TRUE(red.has_value()) << ui.DrawnText();
    // The drag runs over many frames and changes the value on the way, yet it must end as one undo
    // group.
    ui.DragBy(red->Center(), ImVec2(80, 0), 30, panel);
    // Only the direction is checked, since the exact amount depends on the drag speed.
    EXPECT_GT(emitter->params.light.colour[0], 0.0f);
    EXPECT_EQ(emitter->params.light.colour[3], 0.25f);
    EXPECT_EQ(doc.groups.size(), groups + 3);
    doc.Undo();
    EXPECT_EQ(emitter->params.light.colour[0], 0.0f);
    doc.Undo();
    EXPECT_EQ(emitter->params.light.mode, 0);
    doc.Undo();
    EXPECT_EQ(emitter->params.light.on, 0);
}

TEST_F(EmitterPanelTest, PresetFromThePanelIsUndoneAtOnce)
{
    // A full copy, since a preset changes several parameter blocks at once and the undo is checked
    // against all of them.
    const EmitterParams before = emitter->params;
    Open("プリセット");
    const std::size_t groups = doc.groups.size();
    Press("エミッタープリセット設定"); // preset "なし": nothing happens
    EXPECT_EQ(doc.groups.size(), groups);
    // Choosing a preset only selects it. The button applies it, and the two steps together add one
    // group.
    Choose("エミッタープリセット", "炎2");
    Press("エミッタープリセット設定");
    EXPECT_EQ(emitter->params.basic.particleCount, 100);
    EXPECT_EQ(emitter->params.light.on, 1);
    EXPECT_EQ(doc.groups.size(), groups + 1);
    doc.Undo();
    EXPECT_EQ(emitter->params, before);

    // The texture combo shows a stored value above 8 as the last texture.
    Open("テクスチャー");
    // Written directly to put a value in place that the combo does not offer.
    emitter->params.basic.systemTexture = 12;
    ui.Frames(1, panel);
    EXPECT_TRUE(Shows("水流2"));
    // Choosing an entry replaces the out-of-range value with that entry's own index, here 2.
    Choose("システムテクスチャー", "赤色光");
    EXPECT_EQ(emitter->params.basic.systemTexture, 2);
}

} // namespace
