// The construction tool's panels, drawn headless: the construction section's
// buttons act on the whole selection (one undo step per press), the tool
// options show the single selected object's panels and open on request, and
// the layout tools window keeps a sensor's command editor while it is
// closed itself. Also the palette's placement preview of a turntable.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

#include "core/app/app_base.h"
#include "core/app/app_settings.h"
#include "core/image/plan_line_batch.h"
#include "editor/auto_fit.h"
#include "editor/document_view.h"
#include "layout/document/core/document.h"
#include "layout/document/edit/document_fit.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/base/plan/plan_view.h"
#include "layout/objects/base/services/object_panel_services.h"
#include "layout/objects/system/sys_ats.h"
#include "layout/objects/track/rail_point.h"
#include "layout/parts/parts.h"
#include "layout/parts/parts_catalog.h"
#include "shell/document_window.h"
#include "support/imgui_harness/imgui_harness.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"

namespace {

class ConstructionPanels : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallEditorServices();
        ASSERT_TRUE(ui.UseProgramWidgets(16));
        rail = kzr_test::ReadFixturePart(kzr_fixture::StraightRail(8101));
        point = kzr_test::ReadFixturePart(kzr_fixture::PointRail(8102));
        sensor = kzr_test::ReadFixturePart(kzr_fixture::SystemPart(8103, 0xF135));
        ASSERT_TRUE(rail && point && sensor);
        document = std::make_unique<CKZRDocument>();
        document->GetObjectList()->SetPartResolver([this](std::uint32_t id) -> CKZRParts* {
            return id == 8101 ? rail.get() : id == 8102 ? point.get() : id == 8103 ? sensor.get() : nullptr;
        });
        document->NewLayout();
        document->SetLayoutSize(4000, 4000);
        view = std::make_unique<CAPDocumentView>(host);
        view->AttachDocument(document.get());
        app = CAppBase::Get();
        saved = app->Settings();
        app->SetToolWindowRequest(true);
        app->SetPalettesHiddenForDrag(false);
        window = [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(980, 1380));
            ImGui::Begin("tools");
            view->DrawConstructionSection();
            if (ImGui::CollapsingHeader("options"))
                view->DrawObjectPanels();
            ImGui::End();
        };
    }
    void TearDown() override
    {
        view.reset();
        document.reset();
        app->MutableSettings() = saved;
        app->SetToolWindowRequest(true);
        SetDocumentFitService(nullptr);
        SetDocumentViewFactory(nullptr);
    }

    CKZRData* Place(CKZRParts* part, double x, double z)
    {
        CKZRData* object = document->CreateObjectAt(part, Vec3d{x, 0, z}, 0.0f);
        EXPECT_TRUE(object);
        return object;
    }
    void SelectOnly(std::initializer_list<CKZRData*> objects)
    {
        document->ClearSelection();
        for (CKZRData* o : objects)
            document->SelectObject(o, true);
    }
    bool Shows(const char* text) const { return ui.FindText(text).has_value(); }
    // Clicks the text drawn by the current frame of `draw`.
    void Press(const char* text, const ImGuiHarness::Draw& draw)
    {
        ui.Frames(2, draw);
        ASSERT_TRUE(ui.ClickText(text, draw)) << text << "\n" << ui.DrawnText();
        ui.Frames(1, draw);
    }
    void Press(const char* text) { Press(text, window); }

    ImGuiHarness ui{1000, 1400};
    std::unique_ptr<CKZRParts> rail, point, sensor;
    std::unique_ptr<CKZRDocument> document;
    CKZRWindowDoc host;
    std::unique_ptr<CAPDocumentView> view;
    CAppBase* app = nullptr;
    CAppSettings saved;
    ImGuiHarness::Draw window;
};

TEST_F(ConstructionPanels, SectionButtonsActOnTheWholeSelectionOneStepEach)
{
    CKZRData* a = Place(rail.get(), 1000, 1000);
    CKZRData* b = Place(rail.get(), 1300, 1200);
    CKZRRailPoint* p = dynamic_cast<CKZRRailPoint*>(Place(point.get(), 2000, 2000));
    ASSERT_TRUE(a && b && p);
    SelectOnly({a, b});
    Press("建設ツール");
    Press("部品回転");
    Press("部品操作");

    // Each press is one undo group; undo takes it back.
    struct Case {
        const char* button;
        std::function<bool()> done;
    };
    const float ra = a->rotation, rb = b->rotation;
    auto turnedBy = [](float now, float before, float degrees) {
        const double d = std::fmod(double(now) - before - degrees + 720.0, 360.0);
        return d < 1e-3 || d > 360.0 - 1e-3;
    };
    const Case cases[] = {
        {"時計回り回転(90)", [&] { return turnedBy(a->rotation, ra, 90.0f) && turnedBy(b->rotation, rb, 90.0f); }},
        {"反時計回り回転(45)", [&] { return turnedBy(b->rotation, rb, -45.0f); }},
        {"整列(左)", [&] { return std::fabs(a->position.x - b->position.x) < 1e-6; }},
        {"高度固定設定", [&] { return a->manualHeight == 1 && b->manualHeight == 1 && p->manualHeight == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        const std::size_t groups = document->Undo().GetGroupCount();
        const Vec3d pa = a->position;
        const float angle = a->rotation;
        Press(c.button);
        EXPECT_TRUE(c.done());
        EXPECT_EQ(document->Undo().GetGroupCount(), groups + 1);
        document->Undo().Undo();
        EXPECT_NEAR(a->position.x, pa.x, 1e-6);
        EXPECT_NEAR(a->rotation, angle, 1e-4f);
        EXPECT_EQ(a->manualHeight, 0);
    }

    // The numeric move button shows the numeric move window; the switch of
    // the height AI is the program's setting.
    app->MutableSettings().dispMoveWin = false;
    Press("数値移動...");
    EXPECT_TRUE(app->Settings().dispMoveWin);
    const bool posAi = app->Settings().posAi;
    Press("配置高度AIを使用する");
    EXPECT_NE(app->Settings().posAi, posAi);

    // A point's initial branch goes to every selected object: the point
    // takes it, the rails ignore it, all in one step.
    SelectOnly({a, p});
    Press("選択部品コマンド");
    Press("ポイント");
    const std::size_t groups = document->Undo().GetGroupCount();
    Press("初期状態(分岐1)");
    EXPECT_EQ(p->initialBranch, 1);
    EXPECT_EQ(document->Undo().GetGroupCount(), groups + 1);
    document->Undo().Undo();
    EXPECT_EQ(p->initialBranch, 0);
}

TEST_F(ConstructionPanels, ToolOptionsShowTheSingleSelectedObjectAndOpenOnRequest)
{
    CKZRData* a = Place(rail.get(), 1000, 1000);
    CKZRData* b = Place(rail.get(), 1300, 1200);
    ASSERT_TRUE(a && b);
    SelectOnly({a});
    Press("options");
    Press("部品情報");
    char id[32];
    std::snprintf(id, sizeof id, "ID [%d]", static_cast<int>(a->id));
    EXPECT_TRUE(Shows(id));
    // Several selected: the nodes stay empty.
    SelectOnly({a, b});
    ui.Frames(2, window);
    EXPECT_FALSE(Shows(id));
    EXPECT_TRUE(Shows("部品情報"));

    // The geometry request (command 222) opens its node on the next frame
    // and is used up; the property request then takes over.
    SelectOnly({a});
    ui.Frames(1, window);
    EXPECT_FALSE(Shows("高度数値入力(自動設定無効)"));
    ASSERT_TRUE(view->OnCommand(222));
    EXPECT_TRUE(view->GetGeometryPanelRequest());
    EXPECT_TRUE(view->GetToolOptionsRequest());
    ui.Frames(2, window);
    EXPECT_TRUE(Shows("高度数値入力(自動設定無効)"));
    EXPECT_FALSE(view->GetGeometryPanelRequest());
    ASSERT_TRUE(view->OnCommand(221));
    EXPECT_FALSE(view->GetGeometryPanelRequest());
    ui.Frames(1, window);
    EXPECT_FALSE(view->GetPropertyPanelRequest());

    // The object's own height box acts on the selection, in one step.
    const std::size_t groups = document->Undo().GetGroupCount();
    Press("高度数値入力(自動設定無効)");
    EXPECT_EQ(a->manualHeight, 1);
    EXPECT_EQ(b->manualHeight, 0);
    EXPECT_EQ(document->Undo().GetGroupCount(), groups + 1);
}

TEST_F(ConstructionPanels, ObjectCommandsOnTheSelectionReachTheDocument)
{
    CKZRData* a = Place(rail.get(), 1000, 1000);
    CKZRData* b = Place(rail.get(), 1300, 1200);
    ASSERT_TRUE(a && b);
    SelectOnly({a, b});
    CObjectPanelServices& services = ObjectPanelServices();
    const float ra = a->rotation;
    services.TurnSelection(document.get(), 90.0f);
    EXPECT_NEAR(std::fmod(double(a->rotation) - ra + 360.0, 360.0), 90.0, 1e-3);
    services.SetUndergroundLightOnSelection(document.get(), true);
    EXPECT_EQ(a->undergroundLight, 1);
    EXPECT_EQ(b->undergroundLight, 1);
    services.SetUndergroundLightOnSelection(document.get(), false);
    EXPECT_EQ(b->undergroundLight, 0);
    services.SetManualHeightOnSelection(document.get(), true);
    EXPECT_EQ(a->manualHeight, 1);
    EXPECT_EQ(b->manualHeight, 1);
    // Without a main window the window requests change nothing.
    app->MutableSettings().dispMoveWin = false;
    services.RequestNumericMove();
    services.OpenConstructionWindow(1);
    EXPECT_FALSE(app->Settings().dispMoveWin);
    EXPECT_FALSE(view->GetGeometryPanelRequest());
}

TEST_F(ConstructionPanels, ToolsWindowFollowsItsFlagAndKeepsTheSensorEditor)
{
    CKZRData* object = Place(sensor.get(), 1000, 1000);
    auto* ats = dynamic_cast<CKZRSYSATS*>(object);
    ASSERT_TRUE(ats);
    SelectOnly({ats});
    const ImGuiHarness::Draw tools = [this] { view->LayoutToolsWindow(); };

    struct Case {
        bool shown, hiddenForDrag;
        std::int32_t mode;
        bool section;
    };
    const Case cases[] = {
        {true, false, kModeConstruction, true},
        {true, false, kModeLand, false},
        {true, true, kModeConstruction, false},
        {false, false, kModeConstruction, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shown << c.hiddenForDrag << c.mode);
        app->SetToolWindowRequest(c.shown);
        app->SetPalettesHiddenForDrag(c.hiddenForDrag);
        document->SetEditModeValue(c.mode);
        ui.Frames(2, tools);
        EXPECT_EQ(Shows("建設ツール"), c.section);
        EXPECT_EQ(Shows("ツールオプション"), c.shown && !c.hiddenForDrag);
    }
    app->SetPalettesHiddenForDrag(false);
    document->SetEditModeValue(kModeConstruction);

    // The sensor's command editor opens with the window closed.
    ats->RequestCommandEditor(false);
    ui.Frames(2, tools);
    EXPECT_TRUE(Shows("自動センサー動作エディタ"));
    Press("自動センサー動作エディタを閉じる", tools);
    EXPECT_FALSE(Shows("自動センサー動作エディタ"));
}

// The placement preview of a turntable from the parts palette: its outline,
// then its bridge at every stop, the first stop left out for a part with a
// pit.
TEST_F(ConstructionPanels, TurntablePreviewDrawsTheBridgeAtEveryStop)
{
    constexpr std::uint32_t kTurntableId = 8104;
    CPartsLibrary& library = PartsCatalog().GetPartsLibrary();
    if (!library.Find(kTurntableId)) {
        const std::vector<std::uint8_t> blob = kzr_fixture::TurntableRail(kTurntableId);
        library.AddParts(blob.data(), blob.size());
    }
    CKZRParts* part = library.Find(kTurntableId);
    ASSERT_TRUE(part && part->outline && part->subOutlines[0]);
    ASSERT_FLOAT_EQ(part->divisionAngle, 15.0f);
    const std::size_t outline = std::size_t(part->outline->GetLineCount());
    const std::size_t bridge = std::size_t(part->subOutlines[0]->GetLineCount());
    ASSERT_GT(bridge, 0u);
    const std::uint8_t pit = part->turntablePit;

    struct Case {
        std::uint8_t pit;
        std::size_t stops;
    };
    for (const Case c : {Case{0, 24}, Case{1, 23}}) {
        SCOPED_TRACE(int(c.pit));
        part->turntablePit = c.pit;
        view->BeginPartDrag(kTurntableId, 100, 100);
        ASSERT_TRUE(view->IsPartDragActive());
        CPlanLineBatch lines;
        PlanDrawContext context;
        context.lines = &lines;
        view->DrawUnderlay(context);
        EXPECT_EQ(lines.GetLineCount(), outline + c.stops * bridge);
        view->CancelPartDrag();
    }
    part->turntablePit = pit;

    // The drop places the part and shows the tool window when the tool
    // windows show themselves.
    app->MutableSettings().toolsAuto = true;
    app->SetToolWindowRequest(false);
    view->BeginPartDrag(kTurntableId, 100, 100);
    view->DropPartDrag(120, 100);
    EXPECT_FALSE(view->IsPartDragActive());
    CTreeContent* leaf = nullptr;
    ASSERT_EQ(document->Tree().GetSingleSelection(&leaf), 1);
    ASSERT_TRUE(leaf && leaf->GetObject());
    EXPECT_EQ(leaf->GetObject()->part, part);
    EXPECT_TRUE(app->GetToolWindowRequest());
}

} // namespace

// The "レイアウト" section: zoom typed in percent, the tiny parts' box size
// stored at half, the part search's type list for a code not in it.
TEST_F(ConstructionPanels, LayoutSectionTakesZoomBoxSizeAndSearchType)
{
    const ImGuiHarness::Draw section = [this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(980, 1380));
        ImGui::Begin("layout");
        ImGui::SetNextItemOpen(true, ImGuiCond_Always);
        view->DrawLayoutSection();
        ImGui::End();
    };
    ui.Frames(2, section);
    ASSERT_TRUE(ui.ClickText("ビュー", section));
    ui.Frames(2, section);
    struct Case {
        const char* typed;
        double zoom;
    };
    for (const Case& c : {Case{"250", 2.5}, Case{"5000", 20.0}}) {
        ui.TypeInto(ui.LineStart("Zoom", 60.0f), c.typed, section);
        EXPECT_DOUBLE_EQ(view->GetZoom(), c.zoom) << c.typed;
    }
    ui.TypeInto(ui.LineStart("極小部品ボックスの大きさ", 60.0f), "7", section);
    EXPECT_FLOAT_EQ(app->Settings().miniBoxSize, 3.5f);
    ui.Frames(2, section);
    EXPECT_TRUE(ui.FindText("7.000000")); // shown as typed until the next start

    EXPECT_EQ(SearchTypeRow(0x3009), 11);
    EXPECT_EQ(SearchTypeRow(0x1234), 0);
    app->MutableSettings().searchDataType = 0x1234;
    ASSERT_TRUE(ui.ClickText("ビュー", section)); // closed again
    ASSERT_TRUE(ui.ClickText("部品検索", section));
    ui.Frames(2, section);
    EXPECT_TRUE(ui.FindText("ポイント"));
    EXPECT_EQ(app->Settings().searchDataType, 0x1234); // unchanged until chosen
}

namespace {

// The part-name display's reset puts the kinds, the label colours and
// their rotation back and turns the new-name switch off; a place reset
// request brings the tools window back to (120, 80) once.
// Drawn with no size of the caller's, the tools window opens large enough
// for its sections: with the layout's sections open, the rows' labels are
// not cut off at its edge.
TEST_F(ConstructionPanels, TheToolsWindowOpensLargeEnoughForItsOpenSections)
{
    const ImGuiHarness::Draw tools = [this] { view->LayoutToolsWindow(); };
    ui.Frames(2, tools);
    for (const char* section : {"レイアウト", "インフォメーション", "レイアウト設定", "ビュー"}) {
        ASSERT_TRUE(ui.ClickText(section, tools)) << section << "\n" << ui.DrawnText();
        ui.Frames(2, tools);
    }
    const ImGuiWindow* window = ImGui::FindWindowByName("レイアウターツール###main_laytools");
    ASSERT_NE(window, nullptr);
    // The labels at the ends of the widest rows are drawn, inside the window.
    for (const char* label :
         {"極小部品ボックスの大きさ(次回起動から)", "スクロールバー可動範囲", "Size:4000mmx4000mm"}) {
        const auto drawn = ui.FindText(label);
        ASSERT_TRUE(drawn) << label << "\n" << ui.DrawnText();
        EXPECT_LE(drawn->max.x, window->Pos.x + window->Size.x) << label;
    }
    EXPECT_GE(window->Size.y, 400.0f);
}

TEST_F(ConstructionPanels, PartNameResetAndThePlaceResetOfTheToolsWindow)
{
    CAppSettings& s = app->MutableSettings();
    s.dispNameRail = s.dispNameTrain = false;
    s.makeName = true;
    s.dataLabelNoRotate = true;
    s.dataLabelColorName = RgbaF{0.0f, 0.0f, 0.0f, 0.5f};
    const ImGuiHarness::Draw tools = [this] {
        ImGui::SetNextWindowSize(ImVec2(600.0f, 1200.0f));
        view->LayoutToolsWindow();
    };
    ui.Frames(2, tools);
    ASSERT_TRUE(ui.ClickText("レイアウト", tools)) << ui.DrawnText();
    ui.Frames(2, tools);
    ASSERT_TRUE(ui.ClickText("ビュー", tools)) << ui.DrawnText();
    ui.Frames(2, tools);
    ASSERT_TRUE(ui.ClickText("部品名表示設定", tools));
    Press("部品名表示設定を初期化する", tools);
    const CAppSettings& after = app->Settings();
    EXPECT_TRUE(after.dispNameRail && after.dispNameTrain && after.dispNameStruct && after.dispNameSignal &&
                after.dispNameCross && after.dispNameSystem);
    EXPECT_FALSE(after.makeName);
    EXPECT_FALSE(after.dataLabelNoRotate);
    EXPECT_FLOAT_EQ(after.dataLabelColorName[0], 150.0f / 255.0f);
    EXPECT_FLOAT_EQ(after.dataLabelColorName[3], 1.0f);

    // Moved away by the user, then asked back.
    auto titleX = [this] {
        const auto title = ui.FindText("レイアウターツール");
        return title ? title->min.x : -1.0f;
    };
    ui.Frame([&] {
        ImGui::SetWindowPos("レイアウターツール###main_laytools", ImVec2(400.0f, 300.0f));
        tools();
    });
    ui.Frames(1, tools);
    EXPECT_GT(titleX(), 400.0f);
    app->SetToolWindowPlaceReset(true);
    ui.Frames(2, tools);
    EXPECT_GT(titleX(), 120.0f);
    EXPECT_LT(titleX(), 160.0f);
    EXPECT_FALSE(app->GetToolWindowPlaceReset());
}

} // namespace
