// CKZRData's common property panel and geometry editors (Dear ImGui, in the
// construction window), its common key and menu commands, and the common
// items of its context menu.
#include <algorithm>
#include <cstring>
#include <string>

#include <imgui.h>

#include "core/base/popup_menu_item.h"
#include "core/base/text.h"
#include "core/base/wformat.h"
#include "layout/objects/base/edit_param.h"
#include "layout/objects/base/layout_object.h"
#include "layout/objects/base/object_panel_services.h"
#include "layout/objects/base/object_undo.h"
#include "layout/parts/parts.h"
#include "layout/parts/parts_product.h"

namespace {

// Room for 519 bytes of UTF-8 and the terminating zero; CopyUtf8 cuts a longer name to fit.
constexpr std::size_t kNameBufferBytes = 520;
// Shared by every separator line. OnCommand has no case for it, so it falls to the default and
// returns false.
constexpr int kSeparatorId = 9999;

// Copies UTF-8 text into a buffer of `size` bytes, cut on a character
// boundary.
void CopyUtf8(char* buffer, std::size_t size, const std::string& text)
{
    // size must be at least 1, because size - 1 would wrap around at zero.
    std::size_t n = std::min(text.size(), size - 1);
    // Steps back while the first byte left out is a continuation byte (10xxxxxx), so no character
    // is split. With size 5 and two three-byte characters, n starts at 4, byte 4 is a
    // continuation, and n drops to 3, where the second character begins; only the first is copied.
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// Fills one slot and returns the next, so calls can be chained. There is no bounds check: the
// caller's array needs the room. Only the text pointer is stored, so the text must outlive the
// menu; a null text gives the separator type 3.
PopupMenuItem* Put(PopupMenuItem* item, int id, const char16_t* text)
{
    *item = PopupMenuItem{};
    item->commandId = id;
    item->type = text ? 1 : 3;
    item->text = text;
    return item + 1;
}

PopupMenuItem* Separator(PopupMenuItem* item)
{
    return Put(item, kSeparatorId, nullptr);
}

// The two formatted menu texts; the menu keeps pointers to them, so they
// live as long as the program.
char16_t g_turnRightText[64];
// Shared by all objects: each GetPopupMenu call that adds the part's own step overwrites both
// texts.
char16_t g_turnLeftText[64];

} // namespace

// [SECTION] Common panel

void CKZRData::DrawCommonPanel()
{
    CObjectPanelServices& ui = ObjectPanelServices();
    ImGui::Text("ID [%d]", static_cast<int>(id));
    // A part without a name skips this whole block, including its type, heights and angle.
    if (part && !part->name.GetSource().empty()) {
        ImGui::Text("部品 [%s]", part->name.GetUtf8().c_str());
        if (part->product)
            ImGui::Text("TYPE:%s", part->product->GetName().GetUtf8().c_str());
        ImGui::Text("上面 %3.2lf mm", static_cast<double>(part->topSurface));
        ImGui::Text("下面 %3.2lf mm", static_cast<double>(part->bottomSurface));
        if (part->menuRotationStep != 0.0f)
            ImGui::Text("固有回転角度 %f", static_cast<double>(part->rotationAngle));
    }

    // Refilled from nameUtf8 on each call. The result is compared with name as UTF-16, so
    // confirming an unchanged name does not reach EditName.
    char nameBuffer[kNameBufferBytes];
    CopyUtf8(nameBuffer, sizeof(nameBuffer), nameUtf8);
    if (ui.OwnedInputText(this, "データ名###dataname", nameBuffer, sizeof(nameBuffer))) {
        std::u16string text;
        Utf8ToWString(text, std::string(nameBuffer));
        if (text != name)
            EditName(text.c_str());
    }

    // The plan colour: a drag over its fields is one gesture, recorded once.
    float rgb[3] = {colour[0], colour[1], colour[2]};
    if (ui.OwnedColorEdit3(this, "カラー###datacolor", rgb, 0)) {
        // The undo record is pushed before SetColor, while the object still holds its old colour.
        // Later changes in the same drag only set the colour, so one undo goes back to the start
        // of the gesture.
        if (ui.IsFirstChangeOfGesture()) {
            CObjectUndoScope group(document, kUndoGroupColour);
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
    // The joint option is offered only for a part that has joints but no paths.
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
    // With this flag ImGui reports an edit when Enter is pressed, not on every keystroke, so
    // half-typed numbers are not applied.
    const int onEnter = ImGuiInputTextFlags_EnterReturnsTrue;
    ImGui::PushItemWidth(160.0f * ui.GetGuiScale());
    Vec3d place = position;
    if (ui.OwnedInputDouble(this, "x###obj_x", &place.x, 1.0, 10.0, "%.6f", onEnter))
        EditPosition(Vec3d{place.x, position.y, position.z});
    // Without manual height the height fields are disabled and their results ignored as well.
    // PushDisabled and PopDisabled must get the same flag to stay paired.
    const bool fixed = !manualHeight;
    double y = position.y;
    ui.PushDisabled(fixed);
    if (ui.OwnedInputDouble(this, "y###obj_y", &y, 1.0, 10.0, "%.6f", onEnter) && !fixed)
        EditY(y);
    ui.PopDisabled(fixed);
    // Read again because the x and y edits above may have changed position in this same call.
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
    // Goes through the services to the whole selection, unlike the coordinate fields, which edit
    // this object alone.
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
    // The Z angle is shown only for parts with a nonzero steering limit.
    if (part && part->steeringLimit != 0.0f) {
        float angleZ = rotationZ;
        if (ui.OwnedInputFloat(this, "Deg[Z]", &angleZ, 1.0f, 10.0f, "%.3f", onEnter))
            EditRotationZ(angleZ);
    }
    ImGui::PopItemWidth();
}

// [SECTION] Commands

bool CKZRData::OnCommand(int commandId)
{
    CObjectPanelServices& ui = ObjectPanelServices();
    // Turns the whole selection by the given degrees. It returns true even without a document, so
    // the command still counts as handled.
    auto turn = [&](float degrees) {
        if (document)
            ui.TurnSelection(document, degrees);
        return true;
    };
    switch (commandId) {
    case 100:
        return turn(1.0f);
    case 101:
        return turn(-1.0f);
    case 102:
        return turn(15.0f);
    case 103:
        return turn(-15.0f);
    case 104:
        return turn(22.5f);
    case 105:
        return turn(-22.5f);
    case 112:
        return turn(90.0f);
    case 113:
        return turn(-90.0f);
    case 114:
        return turn(180.0f);
    case 115:
        return turn(part ? part->rotationAngle : 0.0f);
    case 116:
        return turn(part ? -part->rotationAngle : 0.0f);
    case 117:
        AdjustAngle();
        return true;
    case 210:
    case 211:
        EditLocked(commandId == 210);
        return true;
    case 212:
        ui.RequestNumericMove();
        return true;
    case 217:
        if (document)
            ui.RequestLayerChange(document);
        return true;
    case 221:
    case 222:
        ui.OpenConstructionWindow(commandId == 221 ? 0 : 1);
        return true;
    case 224:
        // GetOrCreateScript can return null; then no editor opens, yet the command is still
        // reported as handled.
        if (CScript* editable = GetOrCreateScript())
            ui.OpenScriptEditor(editable);
        return true;
    case 226:
    case 227:
        if (document)
            ui.SetUndergroundLightOnSelection(document, commandId == 226);
        return true;
    default:
        // False tells the caller the command was not handled here. That includes items
        // GetPopupMenu itself offers, such as cut (214), copy (215), paste (216) and delete (220).
        return false;
    }
}

// Writes from items onward and returns the slot after the last one, so a caller can append more.
// With every optional item present it fills 31 slots, and the array must hold at least that many.
PopupMenuItem* CKZRData::GetPopupMenu(PopupMenuItem* items)
{
    PopupMenuItem* item = items;
    item = Put(item, 102, u"時計周り回転(15)");
    item = Put(item, 103, u"反時計周り回転(15)");
    item = Put(item, 112, u"時計周り回転(90)");
    item = Put(item, 113, u"反時計周り回転(90)");
    item = Put(item, 100, u"時計周り回転(1)");
    item = Put(item, 101, u"反時計周り回転(1)");
    if (part && part->menuRotationStep != 0.0f) {
        const double step = part->menuRotationStep;
        // The menu stores a pointer to this buffer, so a local one would dangle after the return.
        // A step of 7.5 is shown as (7.5), and a step of 5 as (5.0).
        FormatWBuf(g_turnRightText, 64, u"時計周り回転(%2.1f)", step);
        FormatWBuf(g_turnLeftText, 64, u"反時計周り回転(%2.1f)", step);
        item = Put(item, 115, g_turnRightText);
        item = Put(item, 116, g_turnLeftText);
    }
    item = Put(item, 104, u"時計周り回転(22.5)");
    item = Put(item, 105, u"反時計周り回転(22.5)");
    item = Put(item, 114, u"回転(180)");
    // Angle adjustment is offered only when the object has joints and none is linked, a linkedId
    // of 0 meaning no link. The count test is needed because none_of is true for an empty range.
    if (jointCount > 0 &&
        std::none_of(joints.get(), joints.get() + jointCount, [](const JointRecord& j) { return j.linkedId != 0; }))
        item = Put(item, 117, u"角度調整");
    item = Separator(item);
    item = Put(item, 221, u"プロパティを開く");
    item = Put(item, 222, u"ジオメトリを開く");
    item = Put(item, 210, u"高度固定設定");
    item = Put(item, 211, u"高度固定解除");
    item = Put(item, 212, u"数値移動...");
    item = Put(item, 226, u"地下ライト有効");
    item = Put(item, 227, u"地下ライト無効");
    item = Separator(item);
    item = Put(item, 214, u"切り取り");
    item = Put(item, 215, u"コピー");
    item = Put(item, 216, u"ペースト");
    item = Put(item, 213, u"複製");
    item = Put(item, 225, u"Clone...");
    item = Put(item, 217, u"レイヤー変更");
    if (IsFolderNode())
        item = Put(item, 219, u"グループ解除");
    item = Separator(item);
    item = Put(item, 220, u"削除");
    // Ends with a separator, so that items appended at the returned slot stand apart from delete.
    item = Separator(item);
    return item;
}
