// The side panel's rows of points, signals and turntables while the viewer
// runs the layout.
#include "viewer/track_rows.h"

#include <cmath>
#include <cstdio>
#include <string>

#include <imgui.h>

#include "core/math/geometry.h"
#include "layout/objects/track/rail_point.h"
#include "layout/objects/track/rail_signal.h"
#include "layout/objects/track/rail_turntable.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/parts.h"
#include "layout/parts/parts_product.h"
#include "shell/imgui_widgets.h"
#include "sim/run_world.h"
#include "sim/sim_run.h"
#include "sim/track_run.h"
#include "sim/view_camera_control.h"
#include "viewer/viewer_panel_text.h"

namespace {

// Puts the free camera at the offset from the object, looking back along
// the offset at the current eye-to-target distance, and switches the view
// to it (the rows' VIEW buttons).
void ViewObjectFromOffset(CViewCameraControl& control, const CKZRData& object, double offsetX, double offsetY,
                          double offsetZ, double yawDegrees)
{
    // Fills one row of ImGui columns for a point, signal or turntable. Each row function steps on
    // with NextColumn after every cell, so the caller's column count must match: four for points
    // and turntables, three plus the slot count for signals. Buttons act at once, either on the
    // object's run behaviour or, for VIEW, on the camera. The VIEW offset is turned by the
    // object's yaw, so the camera keeps the same side of the object however it is rotated.
    const Vec3d offset = RotateY(Vec3d{offsetX, offsetY, offsetZ}, yawDegrees * double(kDegreesToRadians));
    const Vec3d eye = object.position + offset;
    // Must be read before the camera is moved below; only its length is used, which keeps the
    // viewing distance.
    const Vec3d along = control.GetGlobalTarget() - control.GetGlobalEye();
    const double distance = std::sqrt(along.x * along.x + along.y * along.y + along.z * along.z);
    const double length = std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z);
    // An offset of zero has no direction; the zero vector avoids a division by zero and puts the
    // target on the eye.
    const Vec3d unit = length > 0.0 ? Vec3d{offset.x / length, offset.y / length, offset.z / length} : Vec3d{};
    // Steps from the eye back towards the object. With offset (-200, 60, 0) the length is about
    // 208.8; at distance 100 the target lies about (95.8, -28.7, 0) from the eye, on the line
    // through the object.
    const Vec3d target{eye.x - unit.x * distance, eye.y - unit.y * distance, eye.z - unit.z * distance};
    control.SetView(nullptr);
    control.SetGlobalCameraPos(eye, target);
}

constexpr float kRedHue = 0.0f;

// The label with the id put in place of its one "%d".
std::string WithId(const char* format, std::uint32_t id)
{
    char buffer[256];
    // Text beyond 255 bytes is cut, and the buffer stays terminated.
    std::snprintf(buffer, sizeof buffer, format, static_cast<int>(id));
    return buffer;
}

std::string Id(const char* label, std::uint32_t id)
{
    // ImGui takes the identity from "###" onwards, so id 12 makes "VIEW###VPoi_VW12": the button
    // still reads VIEW, but each object's button is distinct.
    return label + std::to_string(id);
}

void ViewButton(const char* label, CKZRData& object, double offsetY, double yawDegrees)
{
    // The button is drawn in any case; a click does nothing when the object has no run world.
    if (ImGui::Button(Id(label, object.id).c_str()))
        if (CRunWorld* world = RunWorldOf(object))
            ViewObjectFromOffset(world->CameraControl(), object, -200.0, offsetY, 0.0, yawDegrees);
}

void PositionColumn(const CKZRData& object)
{
    ImGui::Text("%.2lf, %.2lf, %.2lf", object.position.x, object.position.y, object.position.z);
    ImGui::NextColumn();
}

// Signals of this maker face the other way round in their models.
bool FacesForward(const CKZRData& signal)
{
    // A signal without a part or product counts as not facing forward and so gets the half turn in
    // DrawSignalRow.
    return signal.part && signal.part->product && signal.part->product->GetName().GetSource() == u"RADID";
}

} // namespace

void DrawPointRow(CKZRRailPoint& point)
{
    ImGui::Text("%s", point.nameUtf8.c_str());
    ImGui::NextColumn();
    ViewButton("VIEW###VPoi_VW", point, 60.0, point.rotation);
    ImGui::SameLine();
    const std::string toggle = WithId(ViewerPanelText("分岐切替###vpoi%d"), point.id);
    if (HueButton(toggle.c_str(), kRedHue))
        CPointRunBehaviour::SetBranch(point, true, 0);
    ImGui::NextColumn();
    ImGui::Text(ViewerPanelText("分岐状態 %d"), static_cast<int>(point.routeSetting));
    ImGui::NextColumn();
    PositionColumn(point);
}

void DrawSignalRow(CKZRRailSignal& signal)
{
    ImGui::Text("%s", signal.nameUtf8.c_str());
    ImGui::NextColumn();
    // A rotation of 30 gives a yaw of 210 unless the model faces forward, which moves the camera
    // to the opposite side.
    const double yaw = double(signal.rotation) + (FacesForward(signal) ? 0.0 : 180.0);
    ViewButton("VIEW###VSIG_VW", signal, 30.0, yaw);
    ImGui::NextColumn();
    PositionColumn(signal);
    // One column per slot, so kSlots also decides how many columns the row needs.
    for (int slot = 0; slot < CSignalRunBehaviour::kSlots; ++slot) {
        ImGui::Text("%d", static_cast<int>(signal.aspectSlots[slot]));
        ImGui::NextColumn();
    }
}

void DrawTurntableRow(CKZRRailTurntable& turntable)
{
    ImGui::Text("%s", turntable.nameUtf8.c_str());
    ImGui::NextColumn();
    ViewButton("VIEW###VTurn_VW", turntable, 60.0, turntable.rotation);
    ImGui::SameLine();
    // The minus button moves by -1 and the plus button by 1; the id after "###" keeps the buttons
    // of different turntables apart.
    if (HueButton(Id("-###vtnDEC", turntable.id).c_str(), kRedHue))
        CTurntableRunBehaviour::MoveTurntable(turntable, -1);
    ImGui::SameLine();
    if (HueButton(Id("+###vtnINC", turntable.id).c_str(), kRedHue))
        CTurntableRunBehaviour::MoveTurntable(turntable, 1);
    ImGui::NextColumn();
    ImGui::Text(ViewerPanelText("線路番号 %d"), static_cast<int>(CTurntableRunBehaviour::GetStop(turntable)));
    // A carried train adds its name in brackets while the table can turn, and dashes while it
    // cannot. An empty bridge adds nothing.
    if (CKZRSYSTrain* train = turntable.bridge.carriedTrain) {
        ImGui::SameLine();
        if (CTurntableRunBehaviour::CanTurn(turntable))
            ImGui::Text("[%s]", train->nameUtf8.c_str());
        else
            ImGui::TextUnformatted("[----]");
    }
    ImGui::NextColumn();
    PositionColumn(turntable);
}
