// CKZRData's common property panel and its position and angle editors
// (Dear ImGui, in the construction window).
#include <algorithm>

#include <cstring>
#include <string>

#include <imgui.h>

#include "core/base/text.h"
#include "layout/objects/base/object/edit_param.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/services/object_panel_services.h"
#include "layout/objects/base/undo/object_undo.h"
#include "layout/parts/parts.h"
#include "layout/parts/parts_product.h"

namespace {

// Draws the property widgets common to layout objects, in immediate mode: each frame copies the
// object's values into locals, lets a widget change the copy and hands a changed copy to an edit
// method or setter. The object's own fields are therefore not assigned here. Name, flags, place
// and angles go through the Edit calls, while the colour opens its undo scope itself. Position and
// angle fields report on Enter, so half-typed numbers don't move the object.
constexpr std::size_t kNameBufferBytes = 520;

} // namespace

// [SECTION] Common panel

void CKZRData::DrawCommonPanelWidgets()
{
    CObjectPanelServices& ui = ObjectPanelServices();
    ImGui::Text("ID [%d]", static_cast<int>(id));
    // An object may have no part, so each later use of part in these panels tests the pointer
    // again.
    if (part && !part->name.GetSource().empty()) {
        ImGui::Text("部品 [%s]", part->name.GetUtf8().c_str());
        if (part->product)
            ImGui::Text("TYPE:%s", part->product->GetName().GetUtf8().c_str());
        ImGui::Text("上面 %3.2lf mm", static_cast<double>(part->topSurface));
        ImGui::Text("下面 %3.2lf mm", static_cast<double>(part->bottomSurface));
        if (part->menuRotationStep != 0.0f)
            ImGui::Text("固有回転角度 %f", static_cast<double>(part->rotationAngle));
    }

    char nameBuffer[kNameBufferBytes];
    // Refilled from nameUtf8 each frame, so the buffer keeps nothing between frames. It holds at
    // most 519 bytes and the terminator.
    CopyUtf8Cut(nameBuffer, sizeof(nameBuffer), nameUtf8);
    // ImGui takes the widget's identity from the part after ###, so the visible label can change
    // without the field losing its state.
    if (ui.OwnedInputText(this, "データ名###dataname", nameBuffer, sizeof(nameBuffer))) {
        std::u16string text;
        Utf8ToWString(text, std::string(nameBuffer));
        // Compared as UTF-16, the form name is stored in, so a report that leaves the name as it
        // was makes no edit.
        if (text != name)
            EditName(text.c_str());
    }

    // The plan colour: a drag over its fields is one gesture, recorded once.
    float rgb[3] = {colour[0], colour[1], colour[2]};
    if (ui.OwnedColorEdit3(this, "カラー###datacolor", rgb, 0)) {
        if (ui.IsFirstChangeOfGesture()) {
            CObjectUndoScope group(document, kUndoGroupColour);
            // Takes no colour argument, so it has to run before SetColor, while the old colour is
            // still in place.
            PushUndoSetColor();
            SetColor(rgb);
        } else {
            SetColor(rgb);
        }
    }

    ImGui::Separator();
    bool underground = undergroundLight != 0;
    if (ImGui::Checkbox("地下ライトを有効にする", &underground))
        EditUndergroundLight(underground);
    ImGui::Separator();
    bool hidden = hideModel != 0;
    if (ImGui::Checkbox("3Dモデルを非表示", &hidden))
        EditHideModel(hidden);
    if (part && pathCount == 0 && jointCount > 0) {
        bool noCross = noJointAcrossLevelTags != 0;
        if (ImGui::Checkbox("異なるLEVELTAG間のジョイント禁止", &noCross))
            EditNoJointAcrossLevelTags(noCross);
        ImGui::Text("LEVELTAG 0x%x", static_cast<unsigned>(part->levelTag));
    }
}

void CKZRData::DrawPositionEditors()
{
    CObjectPanelServices& ui = ObjectPanelServices();
    const int onEnter = ImGuiInputTextFlags_EnterReturnsTrue;
    ImGui::PushItemWidth(160.0f * ui.GetGuiScale());
    Vec3d place = position;
    if (ui.OwnedInputDouble(this, "x###obj_x", &place.x, 1.0, 10.0, "%.6f", onEnter))
        EditPosition(Vec3d{place.x, position.y, position.z});
    // The heights can be typed only in manual mode. The flag is read once, so each PushDisabled
    // and its PopDisabled get the same value.
    const bool fixed = !manualHeight;
    double y = position.y;
    ui.PushDisabled(fixed);
    if (ui.OwnedInputDouble(this, "y###obj_y", &y, 1.0, 10.0, "%.6f", onEnter) && !fixed)
        EditY(y);
    ui.PopDisabled(fixed);
    // The x and y edits above may have changed position, so the copy is taken again before z is
    // shown.
    place = position;
    if (ui.OwnedInputDouble(this, "z###obj_z", &place.z, 1.0, 10.0, "%.6f", onEnter))
        EditPosition(Vec3d{position.x, position.y, place.z});
    if (part && part->slopedFlag) {
        double y2 = secondHeight();
        ui.PushDisabled(fixed);
        if (ui.OwnedInputDouble(this, "y2###obj_y2", &y2, 1.0, 10.0, "%.6f", onEnter) && !fixed)
            EditSecondHeight(y2);
        ui.PopDisabled(fixed);
    }
    ImGui::PopItemWidth();
    bool manual = manualHeight != 0;
    // Applies to the whole selection, not just to the object whose panel is drawn.
    if (ImGui::Checkbox("高度数値入力(自動設定無効)", &manual))
        ui.SetManualHeightOnSelection(document, manual);
}

void CKZRData::DrawAngleEditors()
{
    CObjectPanelServices& ui = ObjectPanelServices();
    const int onEnter = ImGuiInputTextFlags_EnterReturnsTrue;
    ImGui::PushItemWidth(160.0f * ui.GetGuiScale());
    float angle = rotation;
    if (ui.OwnedInputFloat(this, "Deg[Y]", &angle, 1.0f, 10.0f, "%.3f", onEnter))
        EditRotation(angle);
    // The second angle is offered only for parts with a nonzero steering limit.
    if (part && part->steeringLimit != 0.0f) {
        float angleZ = rotationZ;
        if (ui.OwnedInputFloat(this, "Deg[Z]", &angleZ, 1.0f, 10.0f, "%.3f", onEnter))
            EditRotationZ(angleZ);
    }
    ImGui::PopItemWidth();
}
