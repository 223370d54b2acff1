// CKZRRail and CKZRRailVariable: track pieces, the place-train command, the
// older-format rail records, and the variable rail's length panel and fit.
//
// Index
//   [SECTION] CKZRRail
//   [SECTION] CKZRRailVariable
#include "layout/objects/track/rail.h"
#include "layout/objects/base/file/object_chunks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/base/app_log.h"
#include "core/base/popup_menu_item.h"
#include "core/base/wformat.h"
#include "core/io/disk_file.h"
#include "layout/objects/base/object/edit_param.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/base/panel/object_panel_drawers.h"
#include "layout/objects/base/panel/object_text.h"
#include "layout/objects/base/plan/object_grid.h"
#include "layout/objects/base/services/object_panel_services.h"
#include "layout/parts/parts.h"

namespace {

// Sets up track pieces and carries out what a user can do with them: placing a train, and fitting
// a variable rail to its neighbour. Each set-up, menu and command method calls its base class
// first and then adds its own part, so derived settings win. The length scale ties the variable
// rail together: it is read from older records, multiplied into the panel length, and rewritten by
// the fit, which then recomputes joints, paths, links and bounds in that order.
constexpr std::uint32_t kOldRailEnd = 0x20302;
constexpr std::uint32_t kOldRailLengthScale = 0x20303;

} // namespace

// [SECTION] CKZRRail

void CKZRRail::InitFromPart(std::uint32_t newId, CKZRParts* newPart, RenderDeviceHandle newDevice)
{
    CKZRData::InitFromPart(newId, newPart, newDevice);
    typeCode = kTypeRail;
    className = "CKZRRail";
    // The call is virtual: on a CKZRRailVariable it already runs the RAILVAR_ override, before
    // that class has set its own type code.
    MakeDefaultName();
    AllocPaths();
}

void CKZRRail::MakeDefaultName()
{
    SetDefaultName(u"RAIL_");
}

void CKZRRail::OnObjectsRemoved(const RemovedObjects& removed)
{
    // The train is going away: only the rail's side of the link is cleared.
    if (railTrain && removed.Contains(railTrain))
        TakeRailTrain();
}

PopupMenuItem* CKZRRail::GetPopupMenu(PopupMenuItem* items)
{
    // The base returns the slot of its end entry. The next item overwrites that entry, so a new
    // one must be written after it. No size is passed, so the caller's array needs room for all
    // items and the end entry.
    PopupMenuItem* item = CKZRData::GetPopupMenu(items);
    if (pathCount > 0)
        item = PutMenuCommand(item, kCommandPlaceTrain, ObjectUiText(316, u"編成配置"));
    *item = PopupMenuItem{};
    return item;
}

bool CKZRRail::OnCommand(int commandId)
{
    if (CKZRData::OnCommand(commandId))
        return true;
    if (commandId == kCommandPlaceTrain) {
        PlaceTrain();
        // True means the id was recognised, even if no train could be placed.
        return true;
    }
    return false;
}

void CKZRRail::PlaceTrain()
{
    if (!document || jointCount < 2)
        return;
    CKZRDataList* list = document->GetObjectList();
    CKZRParts* trainPart = list ? list->FindPart(kTrainPartId) : nullptr;
    // Without the train part there is nothing to place: no object is made
    // and no formation dialog opens.
    if (!trainPart) {
        BootLog().Print("rail %u: train part %u is not installed; no train placed", id, kTrainPartId);
        return;
    }
    // A tenth of the way from joint 0 to joint 1: joints 280 apart along x give a point 28 past
    // the position.
    const Vec3d point = position + (joints[1].position - joints[0].position) * 0.1;
    CKZRData* train = document->CreateObjectAt(trainPart, point, 0.0f);
    if (!train || train->typeCode != kTypeSysTrain)
        return;
    ObjectPanelServices().OpenTrainFormation(train);
}

int CKZRRail::ReadOldChunks(CDiskFile& file)
{
    for (;;) {
        OldRecordHead head;
        if (!ReadOldRecordHead(file, "rail", id, head))
            return -1;
        const auto [tag, size, offset] = head;
        // Tested before the size check, so a length carried by the end record is neither checked
        // nor skipped.
        if (tag == kOldRailEnd)
            return 0;
        if (!OldRecordFits(file, "rail", id, head))
            return -1;
        // The float takes 4 bytes and the rest is skipped: size 10 reads 4 and skips 6, which
        // leaves the stream at the next head. A size below 4 falls through to the plain skip and
        // the scale stays as it was.
        if (tag == kOldRailLengthScale && size >= 4) {
            lengthScale = file.ReadFloat();
            if (!file.Skip(size - 4))
                return -1;
            continue;
        }
        if (!file.Skip(size))
            return -1;
    }
}

// [SECTION] CKZRRailVariable

void CKZRRailVariable::InitFromPart(std::uint32_t newId, CKZRParts* newPart, RenderDeviceHandle newDevice)
{
    CKZRRail::InitFromPart(newId, newPart, newDevice);
    typeCode = kTypeRailVariable;
    className = "CKZRRailVariable";
    MakeDefaultName();
}

void CKZRRailVariable::MakeDefaultName()
{
    SetDefaultName(u"RAILVAR_");
}

float CKZRRailVariable::GetVariableLength() const
{
    return part ? lengthScale * part->variableLength : 0.0f;
}

void CKZRRailVariable::DrawPropertyPanel()
{
    DrawRegisteredPropertyPanel(typeid(CKZRRailVariable), *this);
}

PopupMenuItem* CKZRRailVariable::GetPopupMenu(PopupMenuItem* items)
{
    return CKZRRail::GetPopupMenu(items);
}

void CKZRRailVariable::AutoFit()
{
    // The negated test also turns away NaN, and it keeps the division by variableLength below from
    // dividing by zero.
    if (!part || !document || jointCount < 2 || !(part->variableLength > 0.0f))
        return;
    CObjectGrid* grid = Grid();
    if (!grid)
        return;
    std::vector<JointCandidate> list;
    if (!grid->CollectJointsNear(part->variableMax, this, joints[1].position, list))
        return;
    const Vec3d towards = joints[1].position - position;
    const double reach = std::sqrt(towards.x * towards.x + towards.y * towards.y + towards.z * towards.z);
    if (!(reach > 0.0))
        return;
    const double ux = towards.x / reach, uz = towards.z / reach;
    // The first joint in the grid's order that faces the way joint 0 does,
    // lies within the part's lengths and sits on the rail's line.
    for (const JointCandidate& candidate : list) {
        const JointRecord& joint = candidate.object->joints[candidate.joint];
        // An exact float comparison: 90 against 90.001 does not match.
        if (joint.angle != joints[0].angle)
            continue;
        const Vec3d apart = joint.position - position;
        const double g = std::sqrt(apart.x * apart.x + apart.y * apart.y + apart.z * apart.z);
        if (g < part->variableMin || g > part->variableMax)
            continue;
        // Compares the joint with the point g ahead on the line. From the origin along x, a joint
        // at (100, 3) has g of about 100.04 and passes; (100, 5) fails. A joint behind the start
        // fails too, as the point lies ahead.
        if (!(std::fabs(position.x + g * ux - joint.position.x) < 4.0) ||
            !(std::fabs(position.z + g * uz - joint.position.z) < 4.0))
            continue;
        CObjectUndoScope group(document, kUndoGroupMove);
        PushUndoSetMove();
        // Makes GetVariableLength return g: a distance of 93 on a base length of 62 gives 1.5.
        lengthScale = static_cast<float>(g / part->variableLength);
        TransformJoints();
        TransformPaths();
        ConnectJoints(false);
        UpdateBounds();
        return;
    }
}
