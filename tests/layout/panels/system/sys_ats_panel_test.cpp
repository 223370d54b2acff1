// The automatic sensor's panel and command editor through the headless ImGui
// harness with the program's widget helpers: typed values are clamped, the
// new engine greys the length and hides the operation sections, the train
// filter offers the fixed entries and the document's trains, the speed
// filter commits its three fields together, status rules are undoable, and
// the command editor adds, edits, moves and deletes commands with undo that
// restores their order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/objects/object_test_document.h"
#include "layout/objects/system/ats_commands.h"
#include "layout/objects/system/sys_ats.h"
#include "layout/objects/trains/train.h"
#include "support/imgui_harness/imgui_harness.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"

namespace {

class ATSPanelTest : public ::testing::Test {
protected:
    ATSPanelTest() : ui(1000, 1400)
    {
        CKZRParts* atsPart = doc.AddPart(kzr_test::ReadFixturePart(kzr_fixture::SystemPart(300, 0xF135)));
        trainPart = doc.AddPart(kzr_test::ReadFixturePart(kzr_fixture::SystemPart(200, 0xF132)));
        doc.AddLayer(1);
        doc.BeginUndoGroup(10);
        ats = dynamic_cast<CKZRSYSATS*>(doc.list.CreateObjectInTree(0, 1, atsPart, 0));
        doc.EndUndoGroup();
        panel = [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(980, 1380));
            ImGui::Begin("construction");
            ats->DrawPropertyPanel();
            ats->DrawCommandWindow();
            ImGui::End();
        };
    }

    void SetUp() override
    {
        ASSERT_NE(ats, nullptr);
        ASSERT_TRUE(ui.UseProgramWidgets(16));
        ui.Frames(2, panel);
    }

    bool Shows(const char* text) const { return ui.FindText(text).has_value(); }
    void Press(const char* text)
    {
        ASSERT_TRUE(ui.ClickText(text, panel)) << text << "\n" << ui.DrawnText();
        ui.Frames(1, panel);
    }
    // The n-th place the text was drawn (0-based).
    ImGuiHarness::Rect Nth(const char* text, std::size_t n) const
    {
        const auto all = ui.FindAllText(text);
        EXPECT_GT(all.size(), n) << text << "\n" << ui.DrawnText();
        return all.size() > n ? all[n] : ImGuiHarness::Rect{};
    }
    // A point on the field left of a label drawn at `label`.
    static ImVec2 FieldOf(const ImGuiHarness::Rect& label, float back = 40.0f)
    {
        return ImVec2(label.min.x - back, label.Center().y);
    }
    // The first and the last glyph of a drawn text.
    static ImVec2 Left(const ImGuiHarness::Rect& r) { return ImVec2(r.min.x + 3.0f, r.Center().y); }
    static ImVec2 Right(const ImGuiHarness::Rect& r) { return ImVec2(r.max.x - 3.0f, r.Center().y); }
    // The row's move buttons: two equal buttons between the time label and
    // the insert button (spacing 8, frame padding 4).
    ImVec2 MoveButton(int row, bool down) const
    {
        const ImGuiHarness::Rect label = Nth("時間(ms)", static_cast<std::size_t>(row));
        const ImGuiHarness::Rect plus = Nth("+X", static_cast<std::size_t>(row));
        const float button = (plus.min.x - label.max.x - 28.0f) * 0.5f;
        const float x = label.max.x + 8.0f + button * 0.5f + (down ? button + 8.0f : 0.0f);
        return ImVec2(x, label.Center().y);
    }
    // Opens the combo whose field is at `field` and picks the item.
    void Choose(ImVec2 field, const char* item)
    {
        ui.Click(field, panel);
        ui.Frames(1, panel);
        const auto all = ui.FindAllText(item);
        ASSERT_FALSE(all.empty()) << item << "\n" << ui.DrawnText();
        ui.Click(all.back().Center(), panel); // the open list is drawn last
        ui.Frames(1, panel);
    }
    std::vector<std::int32_t> Ids() const
    {
        std::vector<std::int32_t> ids;
        for (const ATSCommandRecord& c : ats->commands)
            ids.push_back(c.id);
        return ids;
    }

    TestTreeDocument doc;
    CKZRParts* trainPart = nullptr;
    CKZRSYSATS* ats = nullptr;
    ImGuiHarness ui;
    ImGuiHarness::Draw panel;
};

TEST_F(ATSPanelTest, SettingsAndFiltersAreClampedAndUndoable)
{
    doc.BeginUndoGroup(10);
    auto* train = dynamic_cast<CKZRSYSTrain*>(doc.list.CreateObjectInTree(0, 1, trainPart, 0));
    doc.EndUndoGroup();
    ASSERT_NE(train, nullptr);
    const std::size_t groups = doc.groups.size();
    Press("ATS基本設定");
    Press("ATSフィルター設定");

    // Detection length is kept within 1..8000.
    struct Typed {
        const char* text;
        float stored;
    };
    for (const Typed& t : {Typed{"0.5", 1.0f}, Typed{"9000", 8000.0f}}) {
        ui.TypeInto(ui.LineStart("検出ベクトルの長さ mm", 60.0f), t.text, panel);
        EXPECT_EQ(ats->sensorLength, t.stored) << t.text;
    }

    // The train filter: a train class, then a train by its label.
    Choose(FieldOf(*ui.FindText("列車フィルター")), "種別3");
    EXPECT_EQ(ats->trainFilter, 0xF0000003u);
    Choose(FieldOf(*ui.FindText("列車フィルター")), train->listLabel);
    EXPECT_EQ(ats->trainFilter, train->id);

    // The speed checkbox alone commits the speed and the condition too.
    Press("速度フィルターを有効にする");
    EXPECT_TRUE(ats->speedFilterOn);
    EXPECT_EQ(ats->speedFilterSpeed, 60.0f);
    for (const Typed& t : {Typed{"-5", 0.0f}, Typed{"2000", 1000.0f}}) {
        ui.TypeInto(ui.LineStart("速度フィルター：速度", 60.0f), t.text, panel);
        EXPECT_EQ(ats->speedFilterSpeed, t.stored) << t.text;
    }
    Choose(FieldOf(*ui.FindText("速度フィルター：条件")), "値以下");
    EXPECT_EQ(ats->speedFilterCondition, 0x9004);

    // The common status filter: name (cut to 15), condition and parameter.
    // The name field is the line of "共通ステータス" just before "条件".
    const auto nameLine = ui.FindText("共通ステータス条件");
    ASSERT_TRUE(nameLine.has_value()) << ui.DrawnText();
    ui.TypeInto(ImVec2(60.0f, nameLine->min.y + 6.0f), "statuskey_longer_than_15", panel);
    EXPECT_EQ(std::u16string(ats->commonStatusFilter.name), u"statuskey_longe");
    Choose(ImVec2(60.0f, ui.FindText("条件パラメータ")->min.y + 6.0f), "値以上");
    EXPECT_EQ(ats->commonStatusFilter.code, 0x9005);
    EXPECT_EQ(std::u16string(ats->commonStatusFilter.name), u"statuskey_longe");
    ui.TypeInto(ImVec2(60.0f, ui.FindText("条件パラメータ")->max.y - 6.0f), "42", panel);
    EXPECT_EQ(std::u16string(ats->commonStatusFilter.param), u"42");

    // The new engine greys the length and hides the operation sections.
    EXPECT_TRUE(Shows("ATS共通ステータス演算"));
    EXPECT_FALSE(Shows("両方向でコマンドを実行する"));
    Press("新ATSを有効にする");
    EXPECT_EQ(ats->newEngine, 1);
    EXPECT_FALSE(Shows("ATS共通ステータス演算"));
    EXPECT_FALSE(Shows("部品ステータス演算"));
    Press("両方向でコマンドを実行する");
    EXPECT_EQ(ats->bothDirections, 1);
    ui.TypeInto(ui.LineStart("検出ベクトルの長さ mm", 60.0f), "300", panel);
    EXPECT_EQ(ats->sensorLength, 8000.0f) << "the greyed field takes nothing";

    // Each commit was one group; undoing them all gives the new sensor back.
    EXPECT_EQ(doc.groups.size(), groups + 13);
    while (doc.groups.size() > groups)
        doc.Undo();
    EXPECT_EQ(ats->sensorLength, 20.0f);
    EXPECT_EQ(ats->trainFilter, 0u);
    EXPECT_FALSE(ats->speedFilterOn);
    EXPECT_EQ(ats->speedFilterSpeed, 60.0f);
    EXPECT_EQ(ats->speedFilterCondition, 0);
    EXPECT_EQ(ats->commonStatusFilter.code, 0);
    EXPECT_EQ(std::u16string(ats->commonStatusFilter.name), u"");
    EXPECT_EQ(std::u16string(ats->commonStatusFilter.param), u"");
    EXPECT_EQ(ats->newEngine | ats->bothDirections, 0);
}

TEST_F(ATSPanelTest, CommandEditorEditsWithUndoThatRestoresOrder)
{
    for (std::int32_t time : {300, 100, 200})
        ats->AddCommand(0)->block.time = time;
    Press("ATS動作");
    Press("ATS動作エディター"); // sorts, then opens on the next frame
    ui.Frames(2, panel);
    ASSERT_TRUE(Shows("自動センサー動作の追加/削除/編集を行います")) << ui.DrawnText();
    EXPECT_EQ(ats->commands[0].block.time, 100);
    EXPECT_EQ(ats->commands[2].block.time, 300);
    const std::vector<std::int32_t> sorted = Ids();
    const std::size_t groups = doc.groups.size();

    // Row 0: the detected train and "stop at distance" fill in the default
    // parameter and show its guide.
    Choose(FieldOf(Nth("種類", 0)), "検出した編成");
    EXPECT_EQ(ats->commands[0].block.targetKind, kATSTargetDetectedTrain);
    Choose(FieldOf(Nth("CMD", 0)), "指定距離(mm)で停止");
    EXPECT_EQ(ats->commands[0].block.code, 0x3000);
    EXPECT_EQ(std::u16string(ats->commands[0].block.param), u"200");
    EXPECT_TRUE(Shows("パラメータガイド[距離(mm)]")) << ui.DrawnText();

    // Row 1 as a system command: only "--" as the object, only system rows.
    Choose(FieldOf(Nth("種類", 1)), "システム");
    EXPECT_EQ(ats->commands[1].block.targetKind, kATSTargetSystem);
    ui.Click(FieldOf(Nth("CMD", 1)), panel);
    ui.Frames(1, panel);
    EXPECT_TRUE(Shows("天候のパーティクル生成開始"));
    EXPECT_TRUE(Shows("天候の生成"));
    EXPECT_FALSE(Shows("モーション開始"));
    EXPECT_FALSE(Shows("警笛を鳴らす"));
    EXPECT_FALSE(Shows("部品ステータスに0をセット")) << "an any-object row";
    ui.Click(ui.FindAllText("天候の生成").back().Center(), panel);
    ui.Frames(1, panel);
    EXPECT_EQ(ats->commands[1].block.code, 0x9102);
    EXPECT_EQ(std::u16string(ats->commands[1].block.param), u"0");
    Choose(FieldOf(Nth("部品", 1)), "--");
    EXPECT_EQ(ats->commands[1].block.targetId, 0);

    // Time of row 2 typed as -1; the parameter of row 0 typed.
    ui.TypeInto(FieldOf(Nth("時間(ms)", 2), 110.0f), "-1", panel);
    EXPECT_EQ(ats->commands[2].block.time, -1);
    ui.TypeInto(FieldOf(Nth("Param", 0)), "350", panel);

    EXPECT_EQ(std::u16string(ats->commands[0].block.param), u"350");
    const std::size_t edits = doc.groups.size();
    EXPECT_EQ(edits, groups + 7);

    // Add at the end, insert after row 0, move, delete: one group each.
    Press("動作コマンド追加");
    ASSERT_EQ(ats->commands.size(), 4u);
    const std::int32_t added = ats->commands[3].id;
    ui.Click(Left(Nth("+X", 0)), panel);
    ui.Frames(1, panel);
    ASSERT_EQ(ats->commands.size(), 5u);
    const std::int32_t inserted = ats->commands[1].id;
    EXPECT_NE(inserted, added);
    EXPECT_EQ(ats->commands[1].block.code, 0);
    ui.Click(MoveButton(0, true), panel); // row 0 goes below the inserted one
    ui.Frames(1, panel);
    EXPECT_EQ(ats->commands[1].id, sorted[0]);
    ui.Click(MoveButton(4, false), panel); // the added one goes up one row
    ui.Frames(1, panel);
    EXPECT_EQ(ats->commands[3].id, added);
    ui.Click(Right(Nth("+X", 0)), panel); // deletes the inserted one
    ui.Frames(1, panel);
    EXPECT_EQ(ats->FindCommandIndex(inserted), -1);
    EXPECT_EQ(doc.groups.size(), edits + 5);

    // Undo steps back through them to the three sorted commands in order.
    for (int i = 0; i < 5; ++i)
        doc.Undo();
    EXPECT_EQ(Ids(), sorted);
    EXPECT_EQ(ats->commands[2].block.time, -1);

    // Closing sorts by time as unsigned: -1 last.
    ats->commands[0].block.time = 500;
    Press("自動センサー動作エディタを閉じる");
    ui.Frames(2, panel);
    EXPECT_FALSE(Shows("自動センサー動作の追加/削除/編集を行います"));
    EXPECT_EQ(ats->commands.back().block.time, -1);
    EXPECT_EQ(ats->commands.front().block.time, 200);

    // The menu command opens it again without sorting.
    ats->commands[0].block.time = 900;
    EXPECT_TRUE(ats->OnCommand(223));
    ui.Frames(2, panel);
    EXPECT_TRUE(Shows("自動センサー動作の追加/削除/編集を行います"));
    EXPECT_EQ(ats->commands.front().block.time, 900);
}

} // namespace
