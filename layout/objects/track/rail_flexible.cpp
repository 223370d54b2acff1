// CKZRRailFlexible: creation, the editing operations on its curve (handle
// drags, typed coordinates, AUTO, RESET, COPY, PASTE) with their undo
// groups, its property panel and context menu, and its older-format reader.
//
// Index
//   [SECTION] Creation and loading
//   [SECTION] Curve edits
//   [SECTION] AUTO
//   [SECTION] Panel and menu
//   [SECTION] Older stream format
#include "layout/objects/track/rail_flexible.h"
#include "layout/objects/base/file/object_chunks.h"
#include "layout/objects/base/run/object_run.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "core/app/app_base.h"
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
#include "layout/objects/track/flexible_curve.h"
#include "layout/parts/parts.h"

namespace {

// Keeps the shape of a flexible rail as four control points and changes it through drags, typed
// values, AUTO and paste. curvePoints holds the points in the rail's own unturned frame;
// curveHandles holds them turned by the rotation, relative to the position. Drags and typed values
// copy the turned set, change it, turn it back, and store it only if the curve length fits the
// part. An undo group with two records is opened before an edit touches anything, and a standing
// train is snapped back afterwards, even when the edit was refused.
constexpr std::uint32_t kOldCurveEnd = 0x20402;
constexpr std::uint32_t kOldCurvePoints = 0x20410;
constexpr double kHandlePickReach = 3.0;
constexpr float kStatusSeconds = 5.0f;

double PlanLength(const Vec3d& v)
{
    return std::sqrt(v.x * v.x + v.z * v.z);
}

Vec3d Flat(const Vec3d& v)
{
    return Vec3d{v.x, 0.0, v.z};
}

// Opens the curve edit group and its two records when asked to.
class CurveEditScope {
public:
    // The records are pushed as soon as the group opens, so they hold the state before the
    // caller's change. Without withUndo nothing is opened or pushed.
    CurveEditScope(CKZRData& object, bool withUndo)
    {
        if (!withUndo)
            return;
        m_scope.emplace(object.document, CKZRRailFlexible::kUndoGroupCurve);
        object.PushUndoSetMove();
        object.PushUndoFlex();
    }

private:
    // The group lasts as long as this member, so the scope must be a named local that outlives the
    // edit; a temporary would end it at once.
    std::optional<CObjectUndoScope> m_scope;
};

} // namespace

// Shared by all flexible rails, not kept per object. Passed to HandleRatio, 0 has no case of its
// own and gives 0.25.
int CKZRRailFlexible::s_ratioChoice = 0;
double CKZRRailFlexible::s_customRatio = 0.25;

// [SECTION] Creation and loading

void CKZRRailFlexible::InitFromPart(std::uint32_t newId, CKZRParts* newPart, RenderDeviceHandle newDevice)
{
    CKZRRail::InitFromPart(newId, newPart, newDevice);
    typeCode = kTypeRailFlexible;
    className = "CKZRRailFlexible";
    MakeDefaultName();
    if (part && !IsCurveSampleCountValid(part->flexibleMarker)) {
        // The sample tables hold 256 entries: a count outside 2..128 cannot be
        // sampled, and the piece keeps its straight shape.
        BootLog().Print("flexible rail %u: part %u has curve sample count %d (2..128 allowed); kept straight", id,
                        part->partId, static_cast<int>(part->flexibleMarker));
    }
    // InitCurve comes first: it clears the points and makes the outline copy that the commit in
    // ResetCurveDefault bends.
    InitCurve();
    ResetCurveDefault();
}

void CKZRRailFlexible::MakeDefaultName()
{
    SetDefaultName(u"FLEXIBLE_");
}

void CKZRRailFlexible::AfterLoad()
{
    CKZRRail::AfterLoad();
    // Loading older records only fills in the points, so the curve is committed here, once the
    // base class has finished.
    CommitCurve();
}

void CKZRRailFlexible::InitCurve()
{
    isCurve = 1;
    for (int k = 0; k < 4; ++k) {
        curvePoints[k] = Vec3d{};
        curveHandles[k] = Vec3d{};
    }
    // A copy for each rail, because the outline is bent to that rail's curve; bending the part's
    // own would change it for every rail made from the part. Null when there is no part or the
    // part has no outline.
    curveOutline = part && part->outline ? part->outline->Clone() : nullptr;
}

void CKZRRailFlexible::ResetCurveDefault()
{
    if (!part)
        return;
    const double length = part->nominalLength;
    // Handles are stored as places in the rail's frame, not as offsets from their ends: length 280
    // puts them at 70 and 210.
    const double quarter = static_cast<float>(part->nominalLength * 0.25f);
    curvePoints[kCurveStart] = Vec3d{};
    curvePoints[kCurveEnd] = Vec3d{length, 0.0, 0.0};
    curvePoints[kCurveStartHandle] = Vec3d{quarter, 0.0, 0.0};
    curvePoints[kCurveEndHandle] = Vec3d{length - quarter, 0.0, 0.0};
    // The commit also bends the outline and takes the bounds, which the
    // default shape (handles at a quarter) needs as much as any other.
    CommitCurve();
}

void CKZRRailFlexible::ResetCurveStraight()
{
    if (!part)
        return;
    const float theta = rotation * kDegreesToRadians;
    const double length = part->nominalLength;
    const Vec3d end{length * std::cos(theta), 0.0, length * std::sin(theta)};
    // Both handles lie on the straight line, a fifth of the length from their end: about 56 and
    // 224 along a length of 280.
    const double fifth = 0.2f;
    curvePoints[kCurveStart] = Vec3d{};
    curvePoints[kCurveEnd] = end;
    curvePoints[kCurveStartHandle] = end * fifth;
    curvePoints[kCurveEndHandle] = end - end * fifth;
    CommitCurve();
}

// [SECTION] Curve edits

bool CKZRRailFlexible::LengthAllowed(double length) const
{
    // Both limits are inclusive. Without a part, or with no usable sample count, every length is
    // refused, and with it every edit that asks here.
    return part && CurveSampleCount() > 0 && part->minLength <= length && length <= part->maxLength;
}

bool CKZRRailFlexible::TryControlPoints(const Vec3d local[4])
{
    // The length is measured on a separate trial, so a refused shape leaves curvePoints untouched
    // and nothing is committed.
    CurveControlPoints trial;
    trial.start = local[kCurveStart];
    trial.end = local[kCurveEnd];
    trial.startHandle = local[kCurveStartHandle];
    trial.endHandle = local[kCurveEndHandle];
    if (!LengthAllowed(CurvePlanLength(trial, CurveSampleCount())))
        return false;
    for (int k = 0; k < 4; ++k)
        curvePoints[k] = Flat(local[k]);
    CommitCurve();
    return true;
}

void CKZRRailFlexible::ViewToControlPoints(const Vec3d view[4], Vec3d local[4]) const
{
    // The negative angle undoes the rail's turn: at rotation 30 the points are turned by -30
    // degrees. The input must be relative to the position, as curveHandles is.
    const double radians = -rotation * kDegreesToRadians;
    for (int k = 0; k < 4; ++k)
        local[k] = Flat(RotateY(view[k], radians));
}

void CKZRRailFlexible::ResnapStandingTrain()
{
    if (railTrain && document)
        document->SnapTrainToRail(*railTrain);
}

void CKZRRailFlexible::CopyHandles()
{
    if (!part)
        return;
    using ClipPoint = CAppBase::Vec3d;
    // The application class has its own vector type, so points are converted field by field here
    // and back again in PasteHandles.
    auto clip = [](const Vec3d& v) { return ClipPoint{v.x, v.y, v.z}; };
    const ClipPoint ends[2] = {clip(curvePoints[kCurveStart]), clip(curvePoints[kCurveEnd])};
    const ClipPoint handles[2] = {clip(curvePoints[kCurveStartHandle]), clip(curvePoints[kCurveEndHandle])};
    CAppBase::Get()->CopyFlexibleHandles(part->nominalLength, ends, handles);
}

void CKZRRailFlexible::PasteHandles()
{
    if (!part)
        return;
    CAppBase::Vec3d endOffset, handleOffsets[2];
    // An unsuccessful paste leaves before the group is opened, so it adds no undo step.
    if (!CAppBase::Get()->PasteFlexibleHandles(part->nominalLength, endOffset, handleOffsets))
        return;
    auto local = [](const CAppBase::Vec3d& v) { return Vec3d{v.x, v.y, v.z}; };
    Vec3d points[4];
    points[kCurveStart] = curvePoints[kCurveStart];
    // The end handle hangs from the end, so the end is worked out first. With the start at 0, an
    // end offset of 200 and handle offsets of 50 and -50, the end lies at 200 and the handles at
    // 50 and 150. All this is in the unturned frame, so the pasted shape follows this rail's
    // rotation.
    points[kCurveEnd] = points[kCurveStart] + local(endOffset);
    points[kCurveStartHandle] = points[kCurveStart] + local(handleOffsets[0]);
    points[kCurveEndHandle] = points[kCurveEnd] + local(handleOffsets[1]);
    {
        CurveEditScope group(*this, true);
        // The copy's shape must also fit this part's limits.
        TryControlPoints(points);
        ResnapStandingTrain();
    }
}

int CKZRRailFlexible::HitHandle(const Vec3d& point) const
{
    // curveHandles is already turned, so taking off the position is enough to compare.
    const double dx = point.x - position.x, dz = point.z - position.z;
    for (int slot = 0; slot < 4; ++slot) {
        const Vec3d& p = curveHandles[slot];
        // The reach is a square with its border included: 3 off in both x and z still hits. Where
        // squares overlap, the lowest slot wins.
        if (std::fabs(dx - p.x) <= kHandlePickReach && std::fabs(dz - p.z) <= kHandlePickReach)
            return slot;
    }
    return -1;
}

void CKZRRailFlexible::MoveHandle(int which, const Vec3d& delta, bool keepDirection, bool withUndo)
{
    if (which < 0 || which > 3 || !HasUsableCurve())
        return;
    // Opened before the length test, so a refused move with undo still opens a group.
    CurveEditScope group(*this, withUndo);
    Vec3d view[4];
    std::copy(std::begin(curveHandles), std::end(curveHandles), view);
    const Vec3d step{delta.x, 0.0, delta.z};
    Vec3d newPosition = position;
    if (which == kCurveStartHandle || which == kCurveEndHandle) {
        const Vec3d& anchor = view[which == kCurveStartHandle ? kCurveStart : kCurveEnd];
        Vec3d moved = view[which] + step;
        // Only the distance from the end point is taken from the drag; the old direction stays. A
        // handle at (50, 0) from its end, dragged by (10, 80), would land at (60, 80), which is
        // 100 away, so it goes to (100, 0). The distance has no sign, so dragging past the end
        // point does not flip the handle.
        if (keepDirection) {
            const Vec3d old = view[which] - anchor;
            const double oldLength = PlanLength(old);
            const double distance = PlanLength(moved - anchor);
            moved = oldLength > 0.0 ? anchor + Vec3d{old.x / oldLength, 0.0, old.z / oldLength} * distance : anchor;
            // A handle on its end point has no direction: it stays.
            if (moved.x == anchor.x && moved.z == anchor.z)
                moved = view[which];
        }
        view[which] = moved;
    } else if (which == kCurveEnd) {
        view[kCurveEnd] = view[kCurveEnd] + step;
        // The handle takes the same step as the end, which keeps the curve's direction there.
        view[kCurveEndHandle] = view[kCurveEndHandle] + step;
    } else {
        // The start is the object's position: the object moves and the end
        // with its handle stay where they are.
        newPosition = position + step;
        // These points are relative to the position, so they give back what it gains. With the
        // position going from 100 to 110, an end at 200 becomes 190 and still lies at 300. The
        // start handle is not corrected and so travels with the start.
        view[kCurveEnd] = view[kCurveEnd] - step;
        view[kCurveEndHandle] = view[kCurveEndHandle] - step;
    }
    Vec3d local[4];
    ViewToControlPoints(view, local);
    // The struct takes start, start handle, end handle, end, which is not the slot order of the
    // arrays.
    CurveControlPoints trial{local[kCurveStart], local[kCurveStartHandle], local[kCurveEndHandle], local[kCurveEnd]};
    // Tested before the position is set: TryControlPoints would refuse too, but only after the
    // object had moved away from its old curve.
    if (LengthAllowed(CurvePlanLength(trial, CurveSampleCount()))) {
        if (newPosition.x != position.x || newPosition.z != position.z)
            SetPositionRaw(newPosition);
        TryControlPoints(local);
    }
    ResnapStandingTrain();
}

void CKZRRailFlexible::SetControlPoint(int which, const Vec3d& value, bool withUndo)
{
    if (which < 0 || which > 3 || !HasUsableCurve())
        return;
    CurveEditScope group(*this, withUndo);
    Vec3d view[4];
    std::copy(std::begin(curveHandles), std::end(curveHandles), view);
    // The value is relative to the position and turned like curveHandles. Unlike a drag in
    // MoveHandle, a typed start does not move the object, and a typed end does not take its handle
    // along.
    view[which] = Flat(value);
    Vec3d local[4];
    ViewToControlPoints(view, local);
    const double startHandle = PlanLength(local[kCurveStartHandle] - local[kCurveStart]);
    const double endHandle = PlanLength(local[kCurveEndHandle] - local[kCurveEnd]);
    // A handle lying exactly on its end gives no direction. One farther from its end than the
    // part's longest length is refused even if the curve itself would fit.
    const bool refused = startHandle == 0.0 || endHandle == 0.0 || startHandle > part->maxLength ||
                         endHandle > part->maxLength;
    if (!refused)
        TryControlPoints(local);
    ResnapStandingTrain();
}

// [SECTION] AUTO

void CKZRRailFlexible::AutoFit(bool keepConnected, double handleRatio)
{
    if (jointCount < 2 || !isCurve || !HasUsableCurve() || !part)
        return;
    // 1. The control points shifted by the position, not turned.
    auto shift = [&](int slot) {
        return Vec3d{curvePoints[slot].x + position.x, 0.0, curvePoints[slot].z + position.z};
    };
    Vec3d endPoint[2] = {shift(kCurveStart), shift(kCurveEnd)};
    Vec3d endHandle[2] = {shift(kCurveStartHandle), shift(kCurveEndHandle)};
    const Vec3d oldLocal[4] = {curvePoints[0], curvePoints[1], curvePoints[2], curvePoints[3]};

    // 2. The nearest joint of another object at each end.
    bool found[2] = {false, false};
    bool joined[2] = {false, false};
    Vec3d newPoint[2];
    float direction[2] = {0.0f, 0.0f};
    CObjectGrid* grid = Grid();
    // Half the longest length, squared to match distanceSq: 400 gives 200 and so 40000. The grid
    // is asked with the full length, and this limit narrows its answer.
    const double reachSq = (0.5 * part->maxLength) * (0.5 * part->maxLength);
    std::vector<JointCandidate> list;
    for (std::int32_t j = 0; j < jointCount; ++j) {
        const JointRecord& joint = joints[j];
        // Several joints may belong to one end; a later one that finds a neighbour replaces what
        // an earlier one found.
        const int end = joint.secondEnd ? 1 : 0;
        if (joint.linkedId != 0)
            joined[end] = true;
        list.clear();
        if (!grid || !grid->CollectJointsNear(part->maxLength, this, joint.position, list))
            continue;
        // The first candidate within reach is taken and the search stops, so the order of the
        // grid's list decides.
        for (const JointCandidate& candidate : list) {
            if (candidate.distanceSq > reachSq || !candidate.object)
                continue;
            const JointRecord& other = candidate.object->joints[candidate.joint];
            // Turned to face the other way and brought back by a full turn: 270 gives 450, then
            // 90. Exactly 360 stays as it is, which is the same direction as 0.
            float a = other.angle + 180.0f;
            if (a > 360.0f)
                a -= 360.0f;
            // The curve's end need not lie on the joint, so the joint's sideways offset in the
            // part is carried over. With an offset of 20 and direction 0, z changes by -20 at the
            // start and +20 at the end.
            const double lateral = j < part->jointCount ? part->joints[j].z : 0.0;
            const double side = end == 0 ? -1.0 : 1.0;
            newPoint[end] = other.position + RotateY(Vec3d{0.0, 0.0, side * lateral}, a * kDegreesToRadians);
            newPoint[end].y = 0.0;
            direction[end] = a;
            found[end] = true;
            break;
        }
    }

    // 3. One group for the whole attempt, also when nothing changes.
    CurveEditScope group(*this, true);
    const Vec3d start = found[0] ? newPoint[0] : endPoint[0];
    const Vec3d finish = found[1] ? newPoint[1] : endPoint[1];
    // 4. The handle length.
    const double handle = PlanLength(finish - start) * handleRatio;
    // Catches ends that coincide, a ratio of zero or less, and NaN. The group is already open, so
    // this attempt leaves one without a change.
    if (!(handle > 0.0)) {
        ResnapStandingTrain();
        return;
    }
    // 5. Ends that found a joint get their point and a handle along it.
    for (int end = 0; end < 2; ++end) {
        if (!found[end])
            continue;
        endPoint[end] = newPoint[end];
        // The handle length applies only to ends that found a joint: 300 apart at ratio 0.25 gives
        // 75. The other end keeps its old point and handle.
        endHandle[end] = newPoint[end] + RotateY(Vec3d{handle, 0.0, 0.0}, direction[end] * kDegreesToRadians);
    }
    Vec3d local[4];
    // Everything is taken relative to the new start, which becomes the object's position further
    // down.
    local[kCurveStart] = Vec3d{};
    local[kCurveEnd] = Flat(endPoint[1] - endPoint[0]);
    local[kCurveStartHandle] = Flat(endHandle[0] - endPoint[0]);
    local[kCurveEndHandle] = Flat(endHandle[1] - endPoint[0]);
    CurveControlPoints trial{local[kCurveStart], local[kCurveStartHandle], local[kCurveEndHandle], local[kCurveEnd]};
    // 6. Too short or too long: nothing changes, the user is told.
    if (!LengthAllowed(CurvePlanLength(trial, CurveSampleCount()))) {
        ObjectPanelServices().ShowStatusText(u"自動フレキシブル:接続可能な部品なし", kStatusSeconds);
        ResnapStandingTrain();
        return;
    }
    // 7. An end joined before keeps its own point and handle.
    if (keepConnected) {
        // The old points are unturned, and the rotation is about to become 0, so the turn is
        // worked into them here; otherwise a kept end would swing round.
        const double radians = rotation * kDegreesToRadians;
        if (joined[0]) {
            local[kCurveStart] = Flat(RotateY(oldLocal[kCurveStart], radians));
            local[kCurveStartHandle] = Flat(RotateY(oldLocal[kCurveStartHandle], radians));
        }
        if (joined[1]) {
            local[kCurveEnd] = Flat(RotateY(oldLocal[kCurveEnd], radians));
            local[kCurveEndHandle] = Flat(RotateY(oldLocal[kCurveEndHandle], radians));
        }
    }
    EditPlanPosition(endPoint[0].x, endPoint[0].z);
    for (int k = 0; k < 4; ++k)
        curvePoints[k] = local[k];
    // The new control points are taken unturned: the curve lies in the
    // layout as they are.
    rotation = 0.0f;
    CommitCurve();
    ResnapStandingTrain();
}

// [SECTION] Panel and menu

double CKZRRailFlexible::HandleRatio(int choice, double customRatio)
{
    // Choice 3 has no case and gives 0.25 like any unknown value. The custom ratio passes through
    // unchecked; AutoFit does nothing with one that is not positive.
    switch (choice) {
    case 1:
        return 0.5;
    case 2:
        return 1.0 / 3.0;
    case 4:
        return 0.2;
    case 5:
        return customRatio;
    default:
        return 0.25;
    }
}

void CKZRRailFlexible::DrawPropertyPanel()
{
    DrawRegisteredPropertyPanel(typeid(CKZRRailFlexible), *this);
}

PopupMenuItem* CKZRRailFlexible::GetPopupMenu(PopupMenuItem* items)
{
    // The four commands start on the base menu's end entry and overwrite it, so the list must be
    // closed again after the last.
    PopupMenuItem* item = CKZRRail::GetPopupMenu(items);
    item = PutMenuCommand(item, kCommandAuto, u"Flexible-AUTO");
    item = PutMenuCommand(item, kCommandReset, u"Flexible-RESET");
    item = PutMenuCommand(item, kCommandCopy, u"Flexible-COPY");
    item = PutMenuCommand(item, kCommandPaste, u"Flexible-PASTE");
    *item = PopupMenuItem{};
    return item;
}

bool CKZRRailFlexible::OnCommand(int commandId)
{
    if (CKZRRail::OnCommand(commandId))
        return true;
    switch (commandId) {
    case kCommandAuto:
        // The menu uses a fixed ratio of 0.25 and ignores the shared choice; ends already joined
        // may be moved.
        AutoFit(false, 0.25);
        return true;
    case kCommandReset:
        // Goes to the document without naming this rail, so it is not an edit of this object
        // alone.
        if (document)
            document->AutoAdjustFlexibles();
        return true;
    case kCommandCopy:
        CopyHandles();
        return true;
    case kCommandPaste:
        PasteHandles();
        return true;
    default:
        return false;
    }
}

// [SECTION] Older stream format

int CKZRRailFlexible::ReadOldCurveChunks(CDiskFile& file)
{
    for (;;) {
        OldRecordHead head;
        if (!ReadOldRecordHead(file, "flexible rail", id, head))
            return -1;
        const auto [tag, size, offset] = head;
        if (tag == kOldCurveEnd)
            return 0;
        if (!OldRecordFits(file, "flexible rail", id, head))
            return -1;
        // Four points of three 4-byte floats make 48 bytes. Extra bytes are skipped, and a shorter
        // record is passed over whole, leaving the points as they were.
        if (tag == kOldCurvePoints && size >= 48) {
            Vec3d view[4];
            for (Vec3d& point : view) {
                point.x = file.ReadFloat();
                (void)file.ReadFloat();
                point.z = file.ReadFloat();
            }
            // Stored as the turned start, end, start handle and end handle.
            Vec3d local[4];
            // Uses the current rotation, so that must be set before these records are read.
            ViewToControlPoints(view, local);
            for (int k = 0; k < 4; ++k) {
                // Both forms are filled in but not committed; AfterLoad does that.
                curvePoints[k] = local[k];
                curveHandles[k] = view[k];
            }
            if (!file.Skip(size - 48))
                return -1;
            continue;
        }
        if (!file.Skip(size))
            return -1;
    }
}

PartModelHandle CKZRRailFlexible::GetBentModel(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= bentModels.size())
        return nullptr;
    // Hidden only when a run exists and does not show this rail. Without a document or a run the
    // model is returned.
    if (CObjectRun* run = document ? document->GetRun() : nullptr; run && !run->RunShown(*this))
        return nullptr;
    return bentModels[static_cast<std::size_t>(index)].get();
}
