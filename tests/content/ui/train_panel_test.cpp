// The train editor panel through the headless ImGui harness with the
// program's widget helpers and every section open: each widget's edit is one
// undo group of its kind that undo takes back, a drag over a light value is
// one group, the guarded values open none, the maximum speed shows the
// formation's own until the user sets one, a click on the curve at standstill
// stores at least 1, parts without lights show no light rows, a train without
// cars shows no car sections and its save button does nothing, and the car
// pictures are made once.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "content/cars/car_train_fixture.h"
#include "content/ui/train_panel.h"
#include "platform/windows/file_dialog.h"
#include "shell/imgui_texture.h"
#include "support/imgui_harness/imgui_harness.h"

namespace {

// The panel's tree nodes, outer ones first; the car sections sit inside the
// formation node.
const char* const kTrainNodes[] = {"基本設定###TRNBS_ND",   "速度###TRNSPD",       "加速度曲線###TRNGRP",
                                   "自動出発###TRNSTRT_ND", "リソース###TRNRESED", "編成ファイル###TRNFILES"};
const char* const kCarNodes[] = {"車輌情報###CARINF_ND",
                                 "ライト/煙###CARLT_ND",
                                 "パンタグラフ###CARPT_ND",
                                 "オプション###CAROP_ND",
                                 "車両TEX/ヘッドマーク###CARHM_ND",
                                 "コンテナ編集###CARCT_ND",
                                 "スクリプト###scrcar",
                                 "部品リンク###carptlink"};

class TrainPanelTest : public CarTrainFixture {
protected:
    TrainPanelTest() : ui(1000, 3200)
    {
        InstallTrainPanel();
        panel = [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1000, 3200));
            ImGui::Begin("construction");
            OpenEveryNode();
            shown->DrawPropertyPanel();
            ImGui::End();
        };
    }
    void SetUp() override
    {
        ASSERT_NE(train, nullptr);
        ASSERT_TRUE(ui.UseProgramWidgets(16));
        shown = train;
        ui.Frames(2, panel);
    }
    void TearDown() override { platform::SetFileDialogFunction(nullptr); }

    // Every section open, as a user who opened them all sees the panel.
    static void OpenEveryNode()
    {
        ImGuiStorage* storage = ImGui::GetStateStorage();
        storage->SetInt(ImGui::GetID("編成###TRNFMND"), 1);
        for (const char* node : kTrainNodes)
            storage->SetInt(ImGui::GetID(node), 1);
        ImGui::PushID("編成###TRNFMND");
        for (const char* node : kCarNodes)
            storage->SetInt(ImGui::GetID(node), 1);
        ImGui::PopID();
    }
    bool Shows(const char* text) const { return ui.FindText(text).has_value(); }
    // The field at the start of the line of a label (sections are indented
    // by one or two levels).
    ImVec2 Field(const char* label) const { return ui.LineStart(label, 80.0f); }
    void Type(const char* label, const char* text)
    {
        ASSERT_TRUE(Shows(label)) << label << "\n" << ui.DrawnText();
        ui.TypeInto(Field(label), text, panel);
        ui.Frames(1, panel);
    }
    void Press(const char* text)
    {
        ASSERT_TRUE(ui.ClickText(text, panel)) << text << "\n" << ui.DrawnText();
        ui.Frames(1, panel);
    }
    void Choose(const char* combo, const char* item)
    {
        ASSERT_TRUE(Shows(combo)) << combo;
        ui.Click(Field(combo), panel);
        ui.Frames(1, panel);
        Press(item);
    }
    void SelectCar(int number)
    {
        const std::string text = std::to_string(number) + "号車";
        const auto label = ui.FindText(text.c_str());
        ASSERT_TRUE(label.has_value()) << text;
        ui.Click(ImVec2(label->min.x - 50.0f, label->Center().y), panel);
        ui.Frames(2, panel);
    }

    ImGuiHarness ui;
    ImGuiHarness::Draw panel;
    CKZRSYSTrain* shown = nullptr;
};

TEST_F(TrainPanelTest, EachWidgetEditIsOneGroupOfItsKindAndUndoTakesItBack)
{
    SelectCar(2);
    ASSERT_EQ(train->selectedCar, 1);
    ui.Frames(2, panel);
    CKZRCar& car = *Car(1);
    car.lightParams[0].intensity = 0.0625f;
    std::fill(std::begin(train->accelerationCurve), std::end(train->accelerationCurve), 0.0f);
    const float speed = train->maxSpeedOverride;

    enum Gesture { kCheck, kType, kCombo, kButton };
    struct Row {
        Gesture gesture;
        const char* widget;
        const char* input; // typed text or combo item
        std::function<bool()> changed;
        std::int32_t kind;
    };
    const Row rows[] = {
        // The train.
        {kType, "列車番号", "1234M", [&] { return train->GetTrainNumber() == u"1234M"; }, 2000},
        {kCombo, "列車種別コード", "列車種別5", [&] { return train->trainClass == 5; }, 2010},
        {kCheck, "編成展開を逆にする", nullptr, [&] { return train->reverseLayout == 1; }, 2030},
        {kCheck, "進行方向を逆にする", nullptr, [&] { return train->reverseDirection == 1; }, 2030},
        {kCheck, "方向転換キーを無効", nullptr, [&] { return train->IsDirectionKeyDisabled(); }, 2020},
        {kCheck, "連結を禁止", nullptr, [&] { return train->IsCouplingForbidden(); }, 2020},
        {kCheck, "ダミー編成", nullptr, [&] { return train->dummy == 1; }, 2020},
        {kCheck, "地下ライトを無効にする", nullptr, [&] { return train->undergroundLightOff == 1; }, 2020},
        {kCombo, "効果音の再生モード", "効果音：停止", [&] { return train->soundMode == 0; }, 2020},
        {kCombo, "車輪のゲージ設定", "7mmゲージ", [&] { return train->wheelGauge == 1; }, 2020},
        {kType, "サウンド半径(mm)", "0.5", [&] { return train->soundRadius == 1.0f; }, 2021},
        {kType, "サウンド半径(mm)", "20000", [&] { return train->soundRadius == 10000.0f; }, 2021},
        {kType, "最高速度(km/h)", "95", [&] { return train->maxSpeedOverride == 95.0f; }, 2030},
        {kType, "加速倍率", "2", [&] { return train->accelerationFactor == 2.0f; }, 2030},
        {kType, "減速倍率", "3", [&] { return train->decelerationFactor == 3.0f; }, 2030},
        {kCheck, "電圧制御に倍率を適用", nullptr, [&] { return train->voltageControl == 1; }, 2030},
        {kCheck, "自動的に出発する", nullptr, [&] { return train->autoDeparture == 1; }, 2030},
        {kType, "出発時間", "5000", [&] { return train->departureTime == 5000; }, 2030},
        {kType, "目標速度(km/h)", "40", [&] { return train->targetSpeed == 40; }, 2030},
        {kType, "目標速度までの移動距離", "300", [&] { return train->targetDistance == 300; }, 2030},
        {kButton, "標準性能を設定", nullptr, [&] { return train->accelerationCurve[0] == 2.0f; }, 2040},
        // The selected car.
        {kType, "カスタム形式名", "クモハ", [&] { return car.name == u"クモハ"; }, 8},
        {kCheck, "ヘッドライトを点灯する", nullptr, [&] { return car.GetInitHeadlight() == 1; }, 3},
        {kCheck, "テールライトを点灯する", nullptr, [&] { return car.GetInitTaillight() == 1; }, 3},
        {kCheck, "室内灯を点灯する", nullptr, [&] { return car.GetInitRoomlight() == 0; }, 3},
        {kCheck, "方向幕/トレインマークを点灯する", nullptr, [&] { return car.GetInitRollsignLight() == 0; }, 3},
        {kCheck, "LEDサインを点灯する", nullptr, [&] { return car.GetInitLEDLight() == 0; }, 3},
        {kCheck, "運転台室内灯を点灯する", nullptr, [&] { return car.GetInitCabLight() == 1; }, 3},
        {kCheck, "煙を表示する", nullptr, [&] { return car.GetInitSmoke() == 0; }, 4},
        {kButton, "光源設定をリセット", nullptr, [&] { return car.lightParams[0].intensity != 0.0625f; }, 7},
        {kCheck, "を上昇", nullptr,
         [&] { return static_cast<CKZRCarPanto*>(car.GetList(CKZRCar::kPantos))->raised == 0; }, 1},
        {kCheck, "[1:幌]表示", nullptr, [&] { return car.GetInitOptionDisp(1) == 1; }, 2},
        {kCheck, "ヘッドマーク[1](快速)", nullptr, [&] { return car.GetInitHeadmarkDisp(0) == 1; }, 4},
        {kType, "部品ID[0]", "12", [&] { return car.objectLinks[0].objectId == 12; }, 6},
        {kType, "Y軸回転", "400", [&] { return car.objectLinks[0].angle == 360.0f; }, 6},
    };
    CUndoHistory& undo = document->Undo();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.widget);
        ASSERT_FALSE(row.changed());
        const std::size_t groups = undo.GetGroupCount();
        switch (row.gesture) {
        case kCheck:
        case kButton:
            Press(row.widget);
            break;
        case kType:
            Type(row.widget, row.input);
            break;
        case kCombo:
            Choose(row.widget, row.input);
            break;
        }
        EXPECT_TRUE(row.changed());
        ASSERT_EQ(undo.GetGroupCount(), groups + 1);
        EXPECT_EQ(undo.GetNewestGroup()->kind, row.kind);
        undo.Undo();
        ui.Frames(1, panel);
        EXPECT_FALSE(row.changed());
    }
    EXPECT_EQ(train->maxSpeedOverride, speed);
}

TEST_F(TrainPanelTest, ADragOverALightValueIsOneUndoStep)
{
    CKZRCar& car = *Car(train->selectedCar);
    car.lightParams[0].intensity = 0.0625f;
    car.lightParams[0].colour[0] = 0.25f;
    ui.Frames(2, panel);
    struct Row {
        const char* label;
        const char* field; // drawn inside the field, or null for the line start
        float* value;
    };
    const Row rows[] = {
        {"[0] 光源の強さ", nullptr, &car.lightParams[0].intensity},
        {"[0] 光源の色", "R:", &car.lightParams[0].colour[0]},
    };
    CUndoHistory& undo = document->Undo();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const auto label = ui.FindText(row.label);
        ASSERT_TRUE(label.has_value()) << ui.DrawnText();
        ImVec2 from = Field(row.label);
        if (row.field) {
            bool found = false;
            for (const ImGuiHarness::Rect& field : ui.FindAllText(row.field))
                if (std::abs(field.Center().y - label->Center().y) < 4.0f) {
                    from = field.Center();
                    found = true;
                }
            ASSERT_TRUE(found) << row.field;
        }
        const float before = *row.value;
        const std::size_t groups = undo.GetGroupCount();
        ui.DragBy(from, ImVec2(120.0f, 0.0f), 20, panel);
        ui.Frames(1, panel);
        EXPECT_GT(*row.value, before);
        ASSERT_EQ(undo.GetGroupCount(), groups + 1);
        EXPECT_EQ(undo.GetNewestGroup()->kind, 7);
        undo.Undo();
        EXPECT_EQ(*row.value, before);
    }
}

TEST_F(TrainPanelTest, GuardedValuesOpenNoGroupAndSpeedZeroShowsTheFormationsSpeed)
{
    CUndoHistory& undo = document->Undo();
    train->maxSpeedOverride = 0.0f;
    ui.Frames(2, panel);
    char shownSpeed[32];
    std::snprintf(shownSpeed, sizeof shownSpeed, "%.3f", static_cast<double>(train->maxSpeed));
    EXPECT_TRUE(Shows(shownSpeed)) << shownSpeed << "\n" << ui.DrawnText();

    const std::size_t groups = undo.GetGroupCount();
    Type("最高速度(km/h)", "1000.5");
    EXPECT_EQ(train->maxSpeedOverride, 0.0f);
    train->EditSetGauge(2);
    EXPECT_EQ(train->wheelGauge, 0);
    EXPECT_EQ(undo.GetGroupCount(), groups);

    // Entering the speed shown makes it the user's own.
    Type("最高速度(km/h)", shownSpeed);
    EXPECT_EQ(train->maxSpeedOverride, train->maxSpeed);
    EXPECT_EQ(undo.GetGroupCount(), groups + 1);
    // The same value again changes nothing.
    Type("最高速度(km/h)", shownSpeed);
    EXPECT_EQ(undo.GetGroupCount(), groups + 1);
}

TEST_F(TrainPanelTest, AClickOnTheCurveAtStandstillStoresAtLeastOneAndUndoes)
{
    train->accelerationCurve[0] = 0.25f;
    ui.Frames(1, panel);
    const auto overlay = ui.FindText("加速度曲線グラフ[速度:加速度]");
    ASSERT_TRUE(overlay.has_value());
    // The overlay is centred over the plot's top edge.
    const float x0 = overlay->Center().x - 470.0f;
    const float y0 = overlay->min.y - ImGui::GetStyle().FramePadding.y;
    CUndoHistory& undo = document->Undo();
    const std::size_t groups = undo.GetGroupCount();
    ui.Click(ImVec2(x0 + 2.0f, y0 + 180.0f), panel);
    EXPECT_EQ(train->accelerationCurve[0], 1.0f);
    ASSERT_EQ(undo.GetGroupCount(), groups + 1);
    EXPECT_EQ(undo.GetNewestGroup()->kind, 2040);
    ui.Frames(1, panel);
    EXPECT_TRUE(Shows("設定値0.000000km/h=1.000000"));
    undo.Undo();
    EXPECT_EQ(train->accelerationCurve[0], 0.25f);

    // Higher up at half the speed range: bucket 50, value from the height.
    ui.Click(ImVec2(x0 + 470.0f + 1.0f, y0 + 100.0f), panel);
    EXPECT_NEAR(train->accelerationCurve[50], 2.5f, 0.1f); // glyph tops sit a few pixels low
}

TEST_F(TrainPanelTest, LightRowsAndCarSectionsFollowWhatThereIs)
{
    // The formation's cars have light entries: one row pair each.
    ASSERT_FALSE(carParts[0]->beamLights.empty());
    EXPECT_TRUE(Shows("光源の色"));
    EXPECT_TRUE(Shows("光源設定をリセット"));

    // A car of a part without lights shows none.
    const std::vector<std::uint8_t> blob = kzr_fixture::FormationCar(0, 7, 62, false);
    CKZRTrainParts dark;
    ASSERT_EQ(dark.ReadTrainData(blob.data(), blob.size(), nullptr), S_OK);
    dark.beamLights.clear();
    ASSERT_NE(train->CreateCar(99, &dark), nullptr);
    train->selectedCar = 3;
    ui.Frames(2, panel);
    EXPECT_TRUE(Shows("車輌情報"));
    EXPECT_FALSE(Shows("光源の色"));
    EXPECT_FALSE(Shows("光源設定をリセット"));
    train->RemoveCarAt(3);

    // A train without cars: no car sections, and its save button asks
    // nothing and saves nothing.
    CKZRSYSTrain* empty = MakeTrain(0);
    ASSERT_NE(empty, nullptr);
    shown = empty;
    ui.Frames(2, panel);
    EXPECT_FALSE(Shows("1号車"));
    EXPECT_FALSE(Shows("車輌情報"));
    int dialogs = 0;
    platform::SetFileDialogFunction([&](const platform::FileDialogRequest&, std::u16string&) {
        ++dialogs;
        return false;
    });
    Press("編成ファイルのセーブ");
    EXPECT_EQ(dialogs, 0);
}

TEST_F(TrainPanelTest, CarPicturesAreMadeOnceAndListTheCars)
{
    EXPECT_TRUE(Shows("1号車"));
    EXPECT_TRUE(Shows("3号車"));
    EXPECT_TRUE(Shows("クハ211"));
    for (CKZRTrainParts* part : carParts)
        EXPECT_NE(part->thumbnailTextures[0], nullptr);
    const std::size_t made = CountImGuiTextures();
    ui.Frames(3, panel);
    EXPECT_EQ(CountImGuiTextures(), made);
    // A custom name comes first, the part name after it.
    Car(0)->SetName(u"特急");
    ui.Frames(1, panel);
    EXPECT_TRUE(Shows("1号車特急[クハ211]"));
}

} // namespace
