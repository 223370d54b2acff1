// CKZRData's common key and menu commands and the common items of its
// context menu; its common panel is drawn by the panels library.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/base/popup_menu_item.h"
#include "core/base/text.h"
#include "core/base/wformat.h"
#include "layout/objects/base/object/edit_param.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/panel/object_panel_drawers.h"
#include "layout/objects/base/services/object_panel_services.h"
#include "layout/objects/base/undo/object_undo.h"
#include "layout/parts/parts.h"
#include "layout/parts/parts_product.h"

namespace {

constexpr int kSeparatorId = 9999;

// Clears the row before filling it, so nothing from an earlier use of the table remains, and
// returns the next slot.
PopupMenuItem* Separator(PopupMenuItem* item)
{
    *item = PopupMenuItem{};
    item->commandId = kSeparatorId;
    item->type = 3;
    return item + 1;
}

// The two formatted menu texts; the menu keeps pointers to them, so they
// live as long as the program.
char16_t g_turnRightText[64];
char16_t g_turnLeftText[64];

} // namespace

// [SECTION] Common panel

void CKZRData::DrawCommonPanel()
{
    DrawRegisteredCommonPanel(*this);
}

// [SECTION] Commands

bool CKZRData::OnCommand(int commandId)
{
    // True means the command is known here, even when a missing document leaves nothing to do. The
    // menu rows 213 to 216, 219, 220 and 225 have no case below and end in false.
    CObjectPanelServices& ui = ObjectPanelServices();
    // Turns the whole selection, not just this object. Positive degrees are the rows labelled
    // clockwise: 102 passes 15, 103 passes -15.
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
        // 210 sets the height lock and 211 releases it.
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
        // GetPopupMenu below has no row for 224; scriptable objects add it with
        // PutScriptEditorCommand. Without a script no editor opens, yet the command still counts
        // as handled.
        if (CObjectScript* editable = GetOrCreateScript())
            ui.OpenScriptEditor(editable);
        return true;
    case 226:
    case 227:
        if (document)
            ui.SetUndergroundLightOnSelection(document, commandId == 226);
        return true;
    default:
        return false;
    }
}

PopupMenuItem* CKZRData::GetPopupMenu(PopupMenuItem* items)
{
    // Writes up to 31 rows, separators included, without checking the table's size, so the caller
    // must provide the room. The returned slot follows the last row and is not cleared: whoever
    // adds the final row must end the table, as PutScriptEditorCommand does.
    PopupMenuItem* item = items;
    item = PutMenuCommand(item, 102, u"時計周り回転(15)");
    item = PutMenuCommand(item, 103, u"反時計周り回転(15)");
    item = PutMenuCommand(item, 112, u"時計周り回転(90)");
    item = PutMenuCommand(item, 113, u"反時計周り回転(90)");
    item = PutMenuCommand(item, 100, u"時計周り回転(1)");
    item = PutMenuCommand(item, 101, u"反時計周り回転(1)");
    // Only a part with a step of its own gets these two rows; a step of 7.5 shows as "(7.5)". The
    // buffers are shared by all objects, so they hold the step of the menu built last.
    if (part && part->menuRotationStep != 0.0f) {
        const double step = part->menuRotationStep;
        FormatWBuf(g_turnRightText, 64, u"時計周り回転(%2.1f)", step);
        FormatWBuf(g_turnLeftText, 64, u"反時計周り回転(%2.1f)", step);
        item = PutMenuCommand(item, 115, g_turnRightText);
        item = PutMenuCommand(item, 116, g_turnLeftText);
    }
    item = PutMenuCommand(item, 104, u"時計周り回転(22.5)");
    item = PutMenuCommand(item, 105, u"反時計周り回転(22.5)");
    item = PutMenuCommand(item, 114, u"回転(180)");
    // The count must be tested as well, because none_of is true for an empty range and would offer
    // the row to an object without joints. A single linked joint hides the row.
    if (jointCount > 0 &&
        std::none_of(joints.get(), joints.get() + jointCount, [](const JointRecord& j) { return j.linkedId != 0; }))
        item = PutMenuCommand(item, 117, u"角度調整");
    item = Separator(item);
    item = PutMenuCommand(item, 221, u"プロパティを開く");
    item = PutMenuCommand(item, 222, u"ジオメトリを開く");
    item = PutMenuCommand(item, 210, u"高度固定設定");
    item = PutMenuCommand(item, 211, u"高度固定解除");
    item = PutMenuCommand(item, 212, u"数値移動...");
    item = PutMenuCommand(item, 226, u"地下ライト有効");
    item = PutMenuCommand(item, 227, u"地下ライト無効");
    item = Separator(item);
    item = PutMenuCommand(item, 214, u"切り取り");
    item = PutMenuCommand(item, 215, u"コピー");
    item = PutMenuCommand(item, 216, u"ペースト");
    item = PutMenuCommand(item, 213, u"複製");
    item = PutMenuCommand(item, 225, u"クローン");
    item = PutMenuCommand(item, 217, u"レイヤー変更");
    if (IsFolderNode())
        item = PutMenuCommand(item, 219, u"グループ解除");
    item = Separator(item);
    item = PutMenuCommand(item, 220, u"削除");
    // This closing separator sets off the rows that a derived class appends.
    item = Separator(item);
    return item;
}
