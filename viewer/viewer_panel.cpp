// The viewer's side panel and the helpers its object rows share.
//
// Index
//   [SECTION] Texts
//   [SECTION] Panel
//   [SECTION] Train list
//   [SECTION] Object rows
#include "viewer/viewer_panel.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "core/app/app_base.h"
#include "core/base/text.h"
#include "core/text/local_text.h"
#include "layout/document/core/document.h"
#include "layout/document/labels/label.h"
#include "layout/objects/system/sys_camera.h"
#include "layout/objects/track/rail_point.h"
#include "layout/objects/track/rail_signal.h"
#include "layout/objects/track/rail_turntable.h"
#include "layout/objects/trains/train.h"
#include "shell/imgui_widgets.h"
#include "sim/view_runtime.h"
#include "viewer/track_rows.h"
#include "viewer/train_info_panel.h"
#include "viewer/view_host.h"
#include "viewer/view_scene.h"
#include "viewer/view_sky.h"
#include "viewer/viewer_panel_text.h"
#include "viewer/viewer_world.h"

namespace {

// The buttons of the panel are drawn in one hue, on or off.
constexpr float kButtonHue = 0.0f;

// Defined in the second unnamed namespace below the panel function, which names them first.
void DrawInformation(CViewerWorld& world);
void DrawTrains(CViewerWorld& world);
void DrawObjectTables(CViewerWorld& world);
void DrawCameras(CViewerWorld& world);
void DrawLandmarks(CViewerWorld& world);

} // namespace

// [SECTION] Panel

void DrawViewerPanel(CViewerWorld& world)
{
    if (!world.IsPanelShown())
        return;
    // Opened large enough for its widest rows (the signal table, the focus
    // inputs) and a few open sections, within the view, unless the caller gave it a size.
    const float scale = GetGuiScale();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The flag shows that the caller has already asked for a size, and it must be read before
    // Begin, which consumes the request. At scale 1 a 1280 x 720 view gives 470 x 600. A view 300
    // wide gives min(470, 220) = 220, which the floor raises to 240, so on a very small view the
    // minimum wins over the 80 margin.
    if (!(ImGui::GetCurrentContext()->NextWindowData.Flags & ImGuiNextWindowDataFlags_HasSize))
        ImGui::SetNextWindowSize(ImVec2(std::max(240.0f, std::min(470.0f * scale, display.x - 80.0f)),
                                        std::max(200.0f, std::min(600.0f * scale, display.y - 80.0f))),
                                 ImGuiCond_FirstUseEver);
    // Starts true in every frame because the shown state lives in the world; Begin clears it when
    // the close button is pressed.
    bool open = true;
    // ImGui takes the window's identity from the part after ###, so the translated title can
    // change without the window losing its place or size.
    if (ImGui::Begin(ViewerPanelText("ビュワー###viewlay"), &open)) {
        DrawInformation(world);
        DrawTrains(world);
        DrawObjectTables(world);
        DrawCameras(world);
        DrawLandmarks(world);
    }
    // Needed even when Begin returns false for a collapsed window, so it stands outside the block.
    ImGui::End();
    if (!open)
        world.SetPanelShown(false);
}

namespace {

// View size, camera values and, in a test run, two display switches. The early return skips
// TreePop, which may only follow a TreeNode that returned true.
void DrawViewNode(CViewerWorld& world)
{
    if (!ImGui::TreeNode(ViewerPanelText("ビュー###viewcamfov")))
        return;
    CViewHost& host = GetViewHost();
    const CViewCamera& camera = world.RenderCamera();
    // The translated text is itself the format string, so a dictionary entry for it must keep both
    // %d.
    ImGui::Text(ViewerPanelText("ウィンドウサイズ %d x %d"), static_cast<int>(host.GetViewWidth()),
                static_cast<int>(host.GetViewHeight()));
    ImGui::Text("FROM (%.1lf, %.1lf, %.1lf)", double(camera.m_eye[0]), double(camera.m_eye[1]),
                double(camera.m_eye[2]));
    ImGui::Text("AT (%.1lf, %.1lf, %.1lf)", double(camera.m_target[0]), double(camera.m_target[1]),
                double(camera.m_target[2]));
    ImGui::Text("FOV %f deg", double(camera.m_fieldOfView));
    CAppBase* app = CAppBase::Get();
    if (world.IsTestRun() && app) {
        static bool marker = false;
        // Loaded from the settings in every frame, so the static holds no state of its own and a
        // change made elsewhere shows here at once.
        marker = app->Settings().testMarker;
        if (ImGui::Checkbox(ViewerPanelText("部品マーカー表示###viewlay_dpmark"), &marker))
            app->SetTestMarker(marker);
        static bool powerLine = false;
        powerLine = app->Settings().testPowerLine;
        if (ImGui::Checkbox(ViewerPanelText("架線テスト表示###viewlay_kastes"), &powerLine)) {
            app->SetTestPowerLine(powerLine);
            // The setting alone does not alter wires already built, so they are rebuilt with the
            // new value. There may be no scene to rebuild.
            if (CViewScene* scene = GetViewHost().GetScene())
                scene->Wires().Rebuild(powerLine);
        }
    }
    ImGui::TreePop();
}

// Timing and input settings. Without an application object the time reads 0.00 and the settings
// below are left out.
void DrawDeviceNode()
{
    if (!ImGui::TreeNode(ViewerPanelText("デバイス###view_dev")))
        return;
    CAppBase* app = CAppBase::Get();
    const float rate = ImGui::GetIO().Framerate;
    ImGui::Text("TIME %.2lf", app ? app->GetSystemTime() : 0.0);
    // The frame time is the inverse of ImGui's averaged rate: 60 FPS shows 16.667 ms. A rate of 0
    // shows 0 instead of dividing by it.
    ImGui::Text("FRAME %.3f ms/frame (%.1f FPS)", rate > 0.0f ? 1000.0 / rate : 0.0, double(rate));
    if (app) {
        static bool sync = false;
        sync = app->Settings().syncFrame;
        if (ImGui::Checkbox(ViewerPanelText("フレーム同期###view_sync_frame"), &sync))
            app->SetSyncFrame(sync);
        ImGui::Separator();
        static double flick = 1.0;
        // Overwritten from the setting before the input is drawn, so an edit lasts into the next
        // frame only through the setter call below.
        flick = app->Settings().viewFlick;
        ImGui::Text("%s", ViewerPanelText("フリック感度"));
        if (InputDoubleOnLeave("Flick###flick_intencity", &flick, 0.0, 0.0, "%.6f"))
            app->SetViewFlick(flick);
        static double drag = 1.0;
        drag = app->Settings().viewDrag;
        ImGui::Text("%s", ViewerPanelText("キー感度"));
        if (InputDoubleOnLeave("Key###key_intencity", &drag, 0.0, 0.0, "%.6f"))
            app->SetViewDrag(drag);
    }
    ImGui::TreePop();
}

void DrawEnvironmentNode(CViewerWorld& world)
{
    if (!ImGui::TreeNode(ViewerPanelText("環境###viewlt")))
        return;
    if (ImGui::TreeNode(ViewerPanelText("太陽###view_sun"))) {
        // The sun's controls belong to the sky; while it is not running the node opens empty.
        if (GetViewSky().IsRunning())
            GetViewSky().DrawSunPanel();
        ImGui::TreePop();
    }
    if (ImGui::TreeNode(ViewerPanelText("フォーカス###view_focus"))) {
        ImGui::PushItemWidth(180.0f * GetGuiScale());
        const RunPostEffects& effects = world.PostEffects();
        // Order of the run values: focus near, focus far, out-of-focus
        // near, out-of-focus far; the inputs go from the near edge out.
        static float values[5] = {};
        // Run values of 0.5, 0.3, 0.8, 0.1 are shown as 0.8, 0.5, 0.3, 0.1, falling from the near
        // edge to the far one.
        values[0] = effects.focus[2];
        values[1] = effects.focus[0];
        values[2] = effects.focus[1];
        values[3] = effects.focus[3];
        values[4] = effects.blur;
        bool changed = false;
        // The |= evaluates its right side whatever the flag holds, so all five inputs are drawn in
        // every frame. A short-circuiting || would drop the rows after the changed one.
        changed |= InputFloatOnLeave(ViewerPanelText("焦点外近接(0.00001-1.0)###vw_fcs_n"), &values[0], 0.0001f, 0.001f,
                                     "%.5f");
        changed |= InputFloatOnLeave(ViewerPanelText("焦点近接(0.00001-1.0)###vw_fcs_fn"), &values[1], 0.0001f, 0.001f,
                                     "%.5f");
        changed |= InputFloatOnLeave(ViewerPanelText("焦点遠方(0.00001-1.0)###vw_fcs_ff"), &values[2], 0.0001f, 0.001f,
                                     "%.5f");
        changed |= InputFloatOnLeave(ViewerPanelText("焦点外遠方(0.00001-1.0)###vw_fcs_f"), &values[3], 0.0001f, 0.001f,
                                     "%.5f");
        changed |= InputFloatOnLeave(ViewerPanelText("ぼけの強さ(0.0-2.0)###vw_fcs_pw"), &values[4], 0.001f, 0.01f,
                                     "%.5f");
        // The arguments go back to the run's order: near, far, out near, out far, strength.
        // SetFocusParams clamps them and keeps out near >= near >= far >= out far, so a far value
        // of 0.9 entered with near at 0.5 becomes 0.5, and the next frame shows the corrected
        // number.
        if (changed)
            world.SetFocusParams(values[1], values[2], values[0], values[3], values[4]);
        ImGui::PopItemWidth();
        ImGui::TreePop();
    }
    ImGui::TreePop();
}

void DrawInformation(CViewerWorld& world)
{
    if (!ImGui::CollapsingHeader(ViewerPanelText("情報###viewinfo")))
        return;
    CKZRDocument& document = world.GetDocument();
    ImGui::Text("[%s]", world.GetLayoutPathUtf8().c_str());
    ImGui::Text(ViewerPanelText("サイズ : %dmm x %dmm"), static_cast<int>(document.GetWidth()),
                static_cast<int>(document.GetDepth()));
    CViewCameraControl& control = world.CameraControl();
    // The free camera and the step back are two buttons with two
    // identities: one click acts once.
    if (ImGui::Button(ViewerPanelText("System Camera VIEW###vw_system_view")))
        control.SetView(nullptr);
    // Read after the button above, so whatever its SetView did to the history in this frame
    // counts. The value both lights the button and guards the click, because an unlit button can
    // still be pressed.
    const bool canGoBack = !control.IsEmptyViewHistory();
    if (HueToggleButton(ViewerPanelText("Back VIEW###vw_back_view"), kButtonHue, canGoBack) && canGoBack)
        control.BackViewHistory();
    DrawViewNode(world);
    DrawDeviceNode();
    DrawEnvironmentNode(world);
    GetViewRuntime().DrawScriptPanel(document);
}

void DrawTrains(CViewerWorld& world)
{
    if (!ImGui::CollapsingHeader(ViewerPanelText("列車###viewtrain")))
        return;
    if (ImGui::TreeNode(ViewerPanelText("列車リスト###vwtrnlist"))) {
        DrawTrainList(world);
        ImGui::TreePop();
    }
    if (ImGui::TreeNode(ViewerPanelText("アクティブ編成操作###viewtra_act"))) {
        // The active object can be absent or something other than a train; the node then stays
        // empty.
        if (CKZRData* active = world.CameraControl().GetActiveObject(); active && active->typeCode == kTypeSysTrain)
            if (auto* train = dynamic_cast<CKZRSYSTrain*>(active))
                CTrainInfoPanel::DrawInfoPanel(*train);
        ImGui::TreePop();
    }
}

// One collapsible table. The row function must step through exactly the given number of columns,
// or the next row starts in the wrong cell. The list must hold no null pointers, which PushRunList
// ensures by adding only objects whose cast succeeded.
template <class T>
void DrawRows(const std::vector<T*>& objects, void (*drawRow)(T&), const char* header, const char* table, int columns)
{
    if (!ImGui::CollapsingHeader(header))
        return;
    ImGui::Columns(columns, table, true);
    // This walks the world's own list, not a copy, so a row must not add to it or remove from it.
    for (T* object : objects)
        drawRow(*object);
    ImGui::Columns(1);
}

void DrawObjectTables(CViewerWorld& world)
{
    DrawRows(world.Points(), &DrawPointRow, ViewerPanelText("ポイント###viewpoint"), "view_point_list", 4);
    DrawRows(world.Turntables(), &DrawTurntableRow, ViewerPanelText("ターンテーブル###viewtt"), "view_turn_list", 4);
    DrawRows(world.Signals(), &DrawSignalRow, ViewerPanelText("信号機###viewsig"), "view_signal_list", 7);
}

void DrawCameras(CViewerWorld& world)
{
    if (!ImGui::CollapsingHeader(ViewerPanelText("カメラ###viewcam")))
        return;
    ImGui::Columns(3, "view_camera_list", true);
    for (CKZRSYSCamera* camera : world.Cameras()) {
        ImGui::Text("%s", camera->nameUtf8.c_str());
        ImGui::NextColumn();
        // Every row shows the same word, so the object id gives each button its own identity:
        // camera 12 gets VIEW###VCLvw12.
        const std::string label = "VIEW###VCLvw" + std::to_string(camera->id);
        if (ImGui::Button(label.c_str()))
            world.CameraControl().SetView(camera);
        ImGui::NextColumn();
        ImGui::Text("%.2lf, %.2lf, %.2lf", camera->position.x, camera->position.y, camera->position.z);
        // Stepping on from the third column wraps to the first one of the next row.
        ImGui::NextColumn();
    }
    ImGui::Columns(1);
}

// Moves the free camera over a landmark while keeping its height and the direction it looks in.
void DrawLandmarks(CViewerWorld& world)
{
    if (!ImGui::CollapsingHeader(ViewerPanelText("ランドマーク###viewlmark")))
        return;
    ImGui::Text("%s", ViewerPanelText("システムカメラのXZ座標を変更"));
    ImGui::Columns(3, "view_label_list", true);
    CViewCameraControl& control = world.CameraControl();
    for (CLabel* label = world.GetDocument().GetFirstLabel(); label; label = label->Next()) {
        if (!label->IsLandmark())
            continue;
        const Vec3d& at = label->GetPosition();
        ImGui::Text("%d:%s", static_cast<int>(label->GetId()), label->GetShortName().c_str());
        ImGui::NextColumn();
        // The prefix differs from that of the camera buttons, so a camera and a label with the
        // same id do not share an identity.
        const std::string button = "VIEW###VCMRK" + std::to_string(label->GetId());
        if (ImGui::Button(button.c_str())) {
            // Eye and target are taken before SetView changes the view, so the free camera carries
            // on from what is on screen. With the eye at (100, 50, 200), the target at (100, 40,
            // 300) and a landmark at x 1000, z 500, the new eye is (1000, 50, 500) and the new
            // target (1000, 40, 600). The landmark's own height is not used.
            const Vec3d eye = control.GetGlobalEye();
            const Vec3d target = control.GetGlobalTarget();
            const Vec3d newEye{at.x, eye.y, at.z};
            control.SetView(nullptr);
            control.SetGlobalCameraPos(newEye, newEye + (target - eye));
        }
        ImGui::NextColumn();
        ImGui::Text("%.2lf, %.2lf", at.x, at.z);
        ImGui::NextColumn();
    }
    ImGui::Columns(1);
}

} // namespace

// [SECTION] Train list

void DrawTrainList(CViewerWorld& world)
{
    CViewRuntime& runtime = GetViewRuntime();
    CViewCameraControl& control = world.CameraControl();
    ImGui::Columns(4, "view_train_list", true);
    // A press may split or couple trains: walk a copy of the list.
    const std::vector<CKZRSYSTrain*> trains = world.Trains();
    // The copy holds pointers, not trains: a train removed by a press must stay alive until the
    // loop ends, and one added by it gets its row in the next frame.
    for (CKZRSYSTrain* train : trains) {
        if (!runtime.IsControllable(*train))
            continue;
        ImGui::Text("%s", train->nameUtf8.c_str());
        ImGui::NextColumn();
        const std::string id = std::to_string(train->id);
        const std::string act = "ACT###VTLac" + id;
        // Lit for the train under control. Pressing it while lit selects the same train again and
        // does not switch control off; the view is left alone.
        if (HueToggleButton(act.c_str(), kButtonHue, control.GetActiveObject() == train))
            control.SetActive(train);
        ImGui::SameLine();
        const std::string view = "VIEW+ACT###VTLvw" + id;
        // Lit by the viewed train, not the active one, so the two buttons of a row can differ
        // after ACT is pressed on another train.
        if (HueToggleButton(view.c_str(), kButtonHue, control.GetViewObject() == train)) {
            control.SetView(train);
            control.SetActive(train);
        }
        ImGui::NextColumn();
        // The runtime's speed is a fraction of the train's maximum: 0.5 with a maximum of 120
        // shows 60.0 km/h.
        const double kmh = runtime.GetSpeed(*train) * double(train->GetEffectiveMaxSpeed());
        ImGui::Text("%.1lf km/h", kmh);
        ImGui::NextColumn();
        const Vec3d position = train->GetHeadPoint();
        ImGui::Text("%.2lf,%.2lf,%.2lf", position.x, position.y, position.z);
        ImGui::NextColumn();
    }
    // Back to a single column, or whatever the caller draws next would land in the table's cells.
    ImGui::Columns(1);
}

// [SECTION] Object rows
