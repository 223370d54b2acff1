// The edits of CKZRData: transform primitives, drags, undoable edits and the
// SetEditParam entry that the document applies to every selected object.
//
// Index
//   [SECTION] Helpers
//   [SECTION] Primitives
//   [SECTION] Drag
//   [SECTION] Placement of copies, groups
//   [SECTION] Undoable edits
//   [SECTION] SetEditParam
#include "layout/objects/base/object/edit_param.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/replace_unit.h"
#include "layout/objects/base/plan/object_grid.h"
#include "layout/parts/parts.h"

namespace {

// [SECTION] Helpers

// The objects of the node's children, taken before any of them is visited
// so that a visit may move nodes.
std::vector<CKZRData*> ChildObjects(const CKZRData& object)
{
    std::vector<CKZRData*> children;
    // An object outside a document or without a tree node has no children, so the recursive edits
    // below end here.
    if (!object.document || !object.treeNode)
        return children;
    for (CObjectTreeNode* child = object.document->GetFirstChildNode(object.treeNode); child;
         child = object.document->GetNextSiblingNode(child))
        if (CKZRData* childObject = object.document->GetTreeNodeObject(child))
            children.push_back(childObject);
    return children;
}

bool SamePoint(const Vec3d& a, const Vec3d& b)
{
    // Exact comparison without a tolerance: it tells an edit that changes nothing from a real one,
    // so even the smallest move counts.
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

bool IsTrackType(std::int32_t typeCode)
{
    // Only the top hex digit of the low 16 bits decides: 0x1005 gives 0x1000 and is track, 0x2001
    // gives 0x2000 and is not.
    return (typeCode & 0xF000) == 0x1000;
}

// Typed fields, scripts and drags can hand in NaN or an infinity (a field
// accepts "1e999"); such a value would reach the saved file, so every edit
// that takes a number refuses it and changes nothing.
bool Finite(const Vec3d& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

template <typename... T>
bool Finite(T... values)
{
    return (std::isfinite(values) && ...);
}

Vec3d ValuePoint(double x, double y, double z)
{
    return Vec3d{x, y, z};
}

} // namespace

void CKZRData::AfterMoveSteps(bool fitAndSnap)
{
    // The height is fitted before the follow-up, so that FollowObjectMove sees the final height.
    // FollowObjectMove runs even when fitting and snapping are off or there is no document.
    if (fitAndSnap && document)
        document->AutoFitHeight(*this);
    FollowObjectMove();
    if (!fitAndSnap || !document)
        return;
    // A moved train looks for a rail itself; moved track instead brings the trains near it back
    // onto the rail.
    if (typeCode == kTypeSysTrain)
        document->SnapTrainToRail(*this);
    else if (IsTrackType(typeCode))
        document->SnapTrainsNear(*this);
}

// [SECTION] Primitives

void CKZRData::RaiseBy(double dy)
{
    if (!treeNode)
        return;
    // Works by a difference, not a target, so the members of a group keep their heights relative
    // to each other: a folder taken from 10 to 25 raises every descendant by 15. Each object
    // records its own undo step, which the caller's undo scope gathers.
    for (CKZRData* child : ChildObjects(*this))
        child->RaiseBy(dy);
    PushUndoEditPos();
    position.y += dy;
    // Both heights move by the same amount, which keeps a slope as it is.
    secondHeight() += dy;
}

void CKZRData::SetY(double y)
{
    if (IsLockedOrHidden())
        return;
    // Records no undo, so the caller does that first. The joints must be recomputed from the new
    // height before they are connected.
    position.y = y;
    UpdateJoints();
    ConnectJoints(false);
    UpdateBounds();
}

void CKZRData::SetSecondHeight(double y2)
{
    if (IsLockedOrHidden())
        return;
    secondHeight() = y2;
    UpdateJoints();
    ConnectJoints(false);
    UpdateBounds();
}

void CKZRData::SetManualHeight(bool flag)
{
    // The flag goes down the whole subtree, and each object records its own undo step before its
    // flag changes.
    for (CKZRData* child : ChildObjects(*this))
        child->SetManualHeight(flag);
    PushUndoSetMove();
    manualHeight = flag ? 1 : 0;
}

void CKZRData::SetRotationZ(float angle)
{
    if (IsLockedOrHidden())
        return;
    // Parts with a steering limit of zero do not take this angle, and the call then changes
    // nothing.
    if (part && part->steeringLimit != 0.0f)
        rotationZ = angle;
}

void CKZRData::SnapTo(CKZRData* reference, int xMode, int zMode, const RectXZf* rect)
{
    auto along = [](int mode, double at, float low, float high, float boundsMin, float boundsMax,
                    const double* referenceAt) -> double {
        // Offsets that bring the object's bounds onto the low or the high edge. With edges 100 and
        // 200, the object at 30 and bounds of -10 to 10 they are 80 and 160; mode 2 takes the
        // mean, 120, which centres the object at 150.
        const double lowEdges = low - (at + boundsMin);
        const double highEdges = high - (at + boundsMax);
        if (mode < 0)
            return lowEdges;
        if (mode == 1)
            return highEdges;
        if (mode == 2)
            return (lowEdges + highEdges) / 2;
        // Mode 3 lines up the positions themselves and ignores the bounds; without a reference it
        // gives no movement, like mode 0.
        if (mode == 3 && referenceAt)
            return *referenceAt - at;
        return 0.0;
    };
    const RectXZf none{};
    const RectXZf& r = rect ? *rect : none;
    // Without a rectangle there are no edges to align to, so only mode 3 is worked out and any
    // other mode leaves its axis alone.
    const bool edges = rect != nullptr;
    Vec3d offset{};
    if (edges || xMode == 3)
        offset.x = along(xMode, position.x, r.x0, r.x1, boundsMinX, boundsMaxX,
                         reference ? &reference->position.x : nullptr);
    if (edges || zMode == 3)
        offset.z = along(zMode, position.z, r.z0, r.z1, boundsMinZ, boundsMaxZ,
                         reference ? &reference->position.z : nullptr);
    MoveBy(offset, 0.0f, nullptr);
}

// [SECTION] Drag

void CKZRData::DragUpdate(const EditDragValue& drag)
{
    if (!Finite(drag.x, drag.y, drag.z) || !Finite(drag.angle) || (drag.pivot && !Finite(*drag.pivot)))
        return;
    // The first update of a drag takes the snapshot. From then on the drag works on dragPosition
    // and dragRotation, and the object's real place stays untouched until DragEnd.
    if (!dragging) {
        dragPosition = position;
        dragRotation = rotation;
        dragLastOffset = Vec3d{};
        dragLastAngle = 0.0f;
        dragging = 1;
    }
    if (IsFolderNode()) {
        // Taken before the folder's own dragPosition changes below, so that all children turn
        // about one common point. Without it each child would turn about itself and the group
        // would fall apart.
        const Vec3d groupPivot = drag.pivot ? *drag.pivot : dragPosition;
        EditDragValue childDrag = drag;
        childDrag.pivot = &groupPivot;
        for (CKZRData* child : ChildObjects(*this))
            child->DragUpdate(childDrag);
    }
    // The drag carries totals since its start, so the last totals are subtracted to get this step:
    // x values of 10 and then 25 move by 10 and then 15. With manual height the vertical part is
    // dropped.
    const Vec3d delta{drag.x - dragLastOffset.x, manualHeight ? 0.0 : drag.y - dragLastOffset.y,
                      drag.z - dragLastOffset.z};
    const float turn = drag.angle - dragLastAngle;
    dragRotation = NormalizeAngle(dragRotation + turn);
    dragLastAngle = drag.angle;
    // Only the step's turn is applied, because dragPosition already holds the earlier turns. The
    // pivot arm is rotated first and the shift added after, so the shift itself is not rotated.
    if (drag.pivot)
        dragPosition = *drag.pivot + RotateY(dragPosition - *drag.pivot, turn * kDegreesToRadians) + delta;
    else
        dragPosition = dragPosition + delta;
    // The raw totals are kept, including a y that manual height left out; the next step is
    // measured from them.
    dragLastOffset = ValuePoint(drag.x, drag.y, drag.z);
}

bool CKZRData::DragEnd(const EditDragValue& drag)
{
    // An object that never received an update has no snapshot to finish from.
    if (!dragging)
        return false;
    bool moved = false;
    if (IsFolderNode()) {
        const Vec3d groupPivot = drag.pivot ? *drag.pivot : dragPosition;
        EditDragValue childDrag = drag;
        childDrag.pivot = &groupPivot;
        // The call stands before the `||` so that it runs for every child. The other way round,
        // the first child that moved would short-circuit the rest and leave them dragging.
        for (CKZRData* child : ChildObjects(*this))
            moved = child->DragEnd(childDrag) || moved;
    }
    // Cleared before the early return below, so that a drag ending where it began is closed as
    // well.
    dragging = 0;
    const Vec3d delta{drag.x - dragLastOffset.x, manualHeight ? 0.0 : drag.y - dragLastOffset.y,
                      drag.z - dragLastOffset.z};
    // The last step is worked out as in DragUpdate, so an end value that differs from the last
    // update still counts in full.
    const float turn = drag.angle - dragLastAngle;
    const float finalRotation = NormalizeAngle(dragRotation + turn);
    Vec3d finalPosition = drag.pivot
                              ? *drag.pivot + RotateY(dragPosition - *drag.pivot, turn * kDegreesToRadians) + delta
                              : dragPosition + delta;
    // Back at the starting place: no undo step is recorded for this object, but a child that moved
    // is still reported.
    if (SamePoint(finalPosition, position) && finalRotation == rotation)
        return moved;

    // The undo step has to hold the old place, so it comes before the first assignment.
    PushUndoSetMove();
    rotation = finalRotation;
    // Shifts the second height by as much as the first, for example from 30 to 35 when y goes from
    // 10 to 15. It reads the old position.y and so must come before position is assigned.
    secondHeight() = secondHeight() - position.y + finalPosition.y;
    RoundPlanPosition(finalPosition, true);
    previousPosition = position;
    position = finalPosition;
    RefileInGrid();
    if (!treeNode)
        return true;
    const ObjectTreeState state = GetTreeState();
    // A plain object recomputes its geometry, a folder inside another node its group bounds; a
    // folder without a parent needs neither.
    if (!state.folder)
        UpdateDerivedGeometry();
    else if (state.hasParent)
        UpdateGroupBounds();
    return true;
}

// The drag changed only the working copies, so clearing the flag is enough to leave the object
// where it stood. The next DragUpdate takes a new snapshot.
void CKZRData::DragCancel()
{
    dragging = 0;
}

// [SECTION] Placement of copies, groups

void CKZRData::PlaceCopyAtFreeJoint(const CKZRData& source, bool attach)
{
    // Copies that can continue a line: track with two or more joints, anything with exactly two,
    // or a sloped part with four or more.
    const bool eligible = (IsTrackType(typeCode) && jointCount >= 2) || jointCount == 2 ||
                          (jointCount >= 4 && part && part->slopedFlag);
    if (attach && eligible && source.jointCount >= 2) {
        int firstEnd = 0, secondEnd = 0;
        for (std::int32_t k = 0; k < source.jointCount; ++k) {
            // A linkedId of 0 marks a free joint. Only linked ones are counted, separately for the
            // two ends.
            if (source.joints[k].linkedId == 0)
                continue;
            if (source.joints[k].secondEnd)
                ++secondEnd;
            else
                ++firstEnd;
        }
        // One end must be entirely free. When both are free, firstEnd is 0 and the copy goes onto
        // the source's joint 0; when both are taken, the copy is only shifted.
        if (firstEnd == 0 || secondEnd == 0) {
            // With the second end free, the copy's joint 0 goes onto the
            // source's joint 1; otherwise its joint 1 onto the source's joint 0.
            const JointRecord& mine = firstEnd > 0 ? joints[0] : joints[1];
            const JointRecord& onto = firstEnd > 0 ? source.joints[1] : source.joints[0];
            // Joined joints face opposite ways, 180 degrees apart. With the source joint at 90 and
            // the copy's at 0 the turn is -90, which leaves the copy's joint at -90, opposite 90.
            const float turn = (onto.angle - 180.0f) - mine.angle;
            // MoveTo places the object's origin, not its joint, so the joint's arm, turned like
            // the object will be, is taken off the point to be met.
            const Vec3d target = onto.position - RotateY(mine.position - position, turn * kDegreesToRadians);
            roundNextMove = 1;
            MoveTo(target, NormalizeAngle(rotation + turn), false, false);
            return;
        }
    }
    MoveBy(Vec3d{50.0, 0.0, 50.0}, 0.0f, nullptr);
}

void CKZRData::DissolveGroup()
{
    if (!document || !treeNode)
        return;
    const ObjectTreeLinks links = document->GetTreeLinks(treeNode);
    // A node at the top level has no parent that could take over its children.
    if (links.parent == 0)
        return;
    for (CKZRData* child : ChildObjects(*this)) {
        child->PushUndoLinkId();
        // The child's own firstChild is passed on, so its subtree moves with it. The link undo was
        // recorded above, while the old links still stood.
        const ObjectTreeLinks childLinks = document->GetTreeLinks(child->treeNode);
        // No previous or next node: the child goes last under the parent.
        document->RelinkTreeNode(child->treeNode, ObjectTreeLinks{0, 0, links.parent, childLinks.firstChild});
    }
}

// [SECTION] Undoable edits

void CKZRData::EditY(double y)
{
    if (!Finite(y))
        return;
    if (y == position.y)
        return;
    CObjectUndoScope group(document, kUndoGroupHeight);
    // A folder passes the change on to its whole subtree as a difference; SetY would change this
    // one object only.
    if (IsFolderNode()) {
        RaiseBy(y - position.y);
        return;
    }
    PushUndoEditPos();
    SetY(y);
    // A changed height can take a train off its rail, so it is snapped again, within the same undo
    // group.
    if (typeCode == kTypeSysTrain && document)
        document->SnapTrainToRail(*this);
}

void CKZRData::EditSecondHeight(double y2)
{
    if (!Finite(y2))
        return;
    if (y2 == secondHeight())
        return;
    CObjectUndoScope group(document, kUndoGroupHeight);
    PushUndoEditPos();
    SetSecondHeight(y2);
}

void CKZRData::EditPosition(const Vec3d& target)
{
    if (!Finite(target))
        return;
    Vec3d place = target;
    // Without manual height the y of the target is ignored. A target that differs only in y is
    // then no edit at all and leaves no undo step.
    if (!manualHeight)
        place.y = position.y;
    if (SamePoint(place, position))
        return;
    CObjectUndoScope group(document, kUndoGroupHeight);
    PushUndoEditPos();
    MoveTo(place, rotation, false, false);
}

void CKZRData::EditRotation(float angle)
{
    if (!Finite(angle))
        return;
    // Compared in normalised form, so that another way of writing the current angle is not taken
    // for a change.
    if (NormalizeAngle(angle) == rotation)
        return;
    CObjectUndoScope group(document, kUndoGroupRotation);
    PushUndoEditRotateY();
    MoveTo(position, angle, true, false);
    AfterMoveSteps(true);
}

void CKZRData::EditRotationZ(float angle)
{
    if (!Finite(angle))
        return;
    if (angle == rotationZ)
        return;
    CObjectUndoScope group(document, kUndoGroupRotation);
    PushUndoEditRotateZ();
    SetRotationZ(angle);
}

void CKZRData::EditPositionAndRotation(const Vec3d& target, float angle, bool applyHeight)
{
    if (!Finite(target) || !Finite(angle))
        return;
    Vec3d place = target;
    if (!manualHeight)
        place.y = position.y;
    // Both must be unchanged for the edit to be dropped; a turn on the spot still goes through.
    if (SamePoint(place, position) && NormalizeAngle(angle) == rotation)
        return;
    CObjectUndoScope group(document, kUndoGroupMove);
    PushUndoSetMove();
    MoveTo(place, angle, applyHeight, false);
    AfterMoveSteps(true);
}

void CKZRData::EditPlanPosition(double x, double z)
{
    if (!Finite(x, z))
        return;
    if (x == position.x && z == position.z)
        return;
    CObjectUndoScope group(document, kUndoGroupMove);
    PushUndoSetMove();
    // The current height is passed on whatever the height mode; AfterMoveSteps may then fit it to
    // the new place.
    MoveTo(Vec3d{x, position.y, z}, rotation, false, false);
    AfterMoveSteps(true);
}

void CKZRData::MoveByUndoable(const Vec3d& offset, float angle, const Vec3d* pivot, bool autoFit)
{
    if (!Finite(offset) || !Finite(angle) || (pivot && !Finite(*pivot)))
        return;
    // With no shift and no turn a pivot has no effect, so it is not looked at here.
    if (offset.x == 0.0 && offset.y == 0.0 && offset.z == 0.0 && angle == 0.0f)
        return;
    CObjectUndoScope group(document, kUndoGroupMove);
    MoveBy(offset, angle, pivot);
    AfterMoveSteps(autoFit);
}

void CKZRData::RefitHeight()
{
    if (!treeNode || !document || IsLockedOrHidden())
        return;
    const ObjectTreeState state = GetTreeState();
    // A folder hands the request to its children, and each plain object opens its own undo scope.
    // A folder without a parent does nothing, so a request on it does not refit everything below
    // it.
    if (state.folder) {
        if (state.hasParent)
            for (CKZRData* child : ChildObjects(*this))
                child->RefitHeight();
        return;
    }
    CObjectUndoScope group(document, kUndoGroupHeight);
    PushUndoEditPos();
    document->AutoFitHeight(*this);
}

void CKZRData::AdjustAngle()
{
    CObjectUndoScope group(document, kUndoGroupMove);
    PushUndoSetMove();
    // The joints are connected only if a snap took place.
    if (SnapRotationToNearestJoint())
        ConnectJoints(false);
}

void CKZRData::SetHeightFromSurface(const Vec3d& point, double surfaceHeight, int jointIndex)
{
    if (manualHeight)
        return;
    CObjectUndoScope group(document, kUndoGroupMove);
    PushUndoSetMove();
    // Puts the part's bottom, not its origin, on the surface: a surface at 100 and a bottom at -5
    // give a height of 105.
    const double height = surfaceHeight - (part ? part->bottomSurface : 0.0f);
    const bool twoHeights = part && part->slopedFlag;
    bool second = false;
    if (jointIndex == -1) {
        // With index -1 a sloped part changes the height of the end whose joint lies nearest to
        // the point in plan. Other parts keep `second` false and change position.y.
        if (twoHeights) {
            // Distances are compared squared, which saves the root; a joint 99999 or more away is
            // not considered, and the first height is then used.
            double best = 99999.0 * 99999.0;
            for (std::int32_t k = 0; k < jointCount; ++k) {
                const double dx = point.x - joints[k].position.x;
                const double dz = point.z - joints[k].position.z;
                const double d = dx * dx + dz * dz;
                if (d < best) {
                    best = d;
                    second = joints[k].secondEnd != 0;
                }
            }
        }
    } else if (jointIndex >= 0 && jointIndex < jointCount) {
        // An explicit index picks the end directly; one outside the joints leaves `second` false,
        // which means the first height.
        second = joints[jointIndex].secondEnd != 0;
    }
    if (second)
        secondHeight() = height;
    else
        position.y = height;
}

void CKZRData::EditLength(float length)
{
    if (!Finite(length))
        return;
    // A part without a variable base length cannot be stretched (and must
    // not divide by zero).
    if (!part || !(part->variableLength > 0.0f))
        return;
    // The limits are lengths, while the object stores a factor of the base length. With a base of
    // 100 and limits of 50 and 200, a request for 300 becomes 200 and a scale of 2.0.
    const float clamped = std::min(std::max(length, part->variableMin), part->variableMax);
    const float scale = clamped / part->variableLength;
    // Compared after clamping, so asking for more when the part is already at its limit records
    // nothing.
    if (scale == lengthScale)
        return;
    CObjectUndoScope group(document, kUndoGroupMove);
    PushUndoSetMove();
    lengthScale = scale;
    // Joints and paths are placed with the new scale first; connecting before that would use the
    // old joint positions.
    TransformJoints();
    TransformPaths();
    ConnectJoints(false);
    UpdateBounds();
}

void CKZRData::EditName(const char16_t* text)
{
    // The null test must come first, since the comparison reads the text.
    if (!text || name == text)
        return;
    CObjectUndoScope group(document, kUndoGroupName);
    PushUndoName();
    SetName(text);
}

void CKZRData::EditHideModel(bool flag)
{
    if ((hideModel != 0) == flag)
        return;
    CObjectUndoScope group(document, kUndoGroupMove);
    // The flag shares the undo step of the colour; EditUndergroundLight does the same.
    PushUndoSetColor();
    hideModel = flag ? 1 : 0;
}

void CKZRData::EditUndergroundLight(bool flag)
{
    if ((undergroundLight != 0) == flag)
        return;
    CObjectUndoScope group(document, kUndoGroupMove);
    PushUndoSetColor();
    undergroundLight = flag ? 1 : 0;
}

void CKZRData::EditNoJointAcrossLevelTags(bool flag)
{
    // Objects with paths do not take this flag.
    if (pathCount > 0 || (noJointAcrossLevelTags != 0) == flag)
        return;
    CObjectUndoScope group(document, kUndoGroupLevelTag);
    PushUndoLevelTag();
    noJointAcrossLevelTags = flag ? 1 : 0;
    TransformJoints();
    UpdateBounds();
}

void CKZRData::EditLocked(bool flag)
{
    // The lock is kept in the tree node, not in the object, so an object without a node cannot be
    // locked.
    if (!treeNode || !document || GetTreeState().locked == flag)
        return;
    CObjectUndoScope group(document, kUndoGroupLocked);
    document->SetTreeNodeLocked(treeNode, flag);
    document->RefreshTreeWindow();
}

void CKZRData::ReplacePart(CKZRParts* newPart, const PartReplacementRule& rule)
{
    CObjectUndoScope group(document, kUndoGroupMove);
    // Recorded before the grid and the part change, so that the step still sees the old part.
    PushUndoReplace();
    // The part decides the grid list: out under the old part, in under the new.
    if (CObjectGrid* grid = Grid())
        grid->Remove(this);
    // The use counts follow the pointer: the old part loses a user and the new one gains it.
    // Replacing a part by itself leaves the counts alone, and a null part is allowed on either
    // side.
    if (part != newPart) {
        if (part)
            --part->useCount;
        part = newPart;
        if (part)
            ++part->useCount;
    }
    if (CObjectGrid* grid = Grid())
        grid->Insert(this);
    if (rule.shift) {
        // The rule's shift is given in the object's own directions, so it is turned with the
        // object. The height is not affected by that turn and is set separately.
        Vec3d offset = RotateY(Vec3d{rule.dx, 0.0, rule.dz}, rotation * kDegreesToRadians);
        offset.y = rule.dy;
        // The height is the pattern's from here on: set first, so that the
        // move keeps the offset's y instead of the current height (undo
        // takes the flag back with the place).
        PushUndoSetMove();
        manualHeight = 1;
        if (offset.x != 0.0 || offset.y != 0.0 || offset.z != 0.0) {
            MoveBy(offset, 0.0f, nullptr);
            FollowObjectMove();
        }
    }
    if (rule.length && part && part->variableLength > 0.0f) {
        // The rule limits the real length, so the scale is turned into a length, clamped and
        // turned back: base 100 and scale 1.5 give 150, and a maximum of 120 makes the scale 1.2.
        const float length = part->variableLength * lengthScale;
        lengthScale = std::min(std::max(length, rule.minLength), rule.maxLength) / part->variableLength;
    }
    // Comes last, when part, place and length are all settled, because the geometry depends on
    // each of them.
    RebuildGeometry();
}

void CKZRData::ApplyReplacement(CKZRParts* newPart, const ReplaceMatch& match)
{
    PartReplacementRule rule;
    // A match without a unit leaves the rule at its defaults.
    if (const ReplaceUnit* unit = match.unit) {
        rule.shift = unit->hasOffset;
        rule.dx = unit->offsetX;
        rule.dy = unit->offsetY;
        rule.dz = unit->offsetZ;
        rule.length = unit->hasVariable;
        rule.minLength = unit->minLength;
        rule.maxLength = unit->maxLength;
    }
    ReplacePart(newPart, rule);
}

// [SECTION] SetEditParam

namespace {

// The edits that change the object's state rather than where it stands or
// its colour: selection, lock, visibility, drags, height mode, copies. False
// for a type no object takes.
bool SetStateEditParam(CKZRData& object, int editType, const void* value)
{
    // A null value reads as false, so a flag edit without a value deselects, unlocks, hides or
    // turns manual height off.
    auto flagValue = [value] { return value && *static_cast<const std::uint8_t*>(value) != 0; };
    CObjectDocument* document = object.document;
    switch (editType) {
    case kEditOffset: {
        // True means that the type is known, not that something changed; a missing value is
        // therefore still answered with true.
        if (!value)
            return true;
        const auto& v = *static_cast<const EditOffsetValue*>(value);
        object.MoveByUndoable(Vec3d{v.x, v.y, v.z}, v.angle, v.pivot, v.autoFit != 0);
        return true;
    }
    case kEditSelect: {
        CObjectUndoScope group(document, kUndoGroupSelection);
        object.SelectWithGroup(flagValue());
        if (document)
            document->RefreshTreeWindow();
        return true;
    }
    case kEditLocked:
        object.EditLocked(flagValue());
        return true;
    case kEditVisible: {
        const bool visible = flagValue();
        // The two flags are opposites, so unequal means the wanted state already holds: hidden
        // false and visible true need no change.
        if (!object.treeNode || !document || object.GetTreeState().hidden != visible)
            return true;
        CObjectUndoScope group(document, kUndoGroupHidden);
        document->SetTreeNodeHidden(object.treeNode, !visible);
        document->RefreshTreeWindow();
        return true;
    }
    case kEditDragUpdate:
        if (value)
            object.DragUpdate(*static_cast<const EditDragValue*>(value));
        return true;
    case kEditDragCancel:
        object.DragCancel();
        return true;
    case kEditManualHeight: {
        const bool flag = flagValue();
        if ((object.manualHeight != 0) == flag)
            return true;
        CObjectUndoScope group(document, kUndoGroupMove);
        object.SetManualHeight(flag);
        return true;
    }
    case kEditPlanPosition:
        if (value) {
            const auto& v = *static_cast<const EditPlanPositionValue*>(value);
            object.EditPlanPosition(v.x, v.z);
        }
        return true;
    case kEditRefitHeight:
        object.RefitHeight();
        return true;
    // The edit type itself carries the flag here, and the value is not read.
    case kEditUndergroundLightOn:
    case kEditUndergroundLightOff:
        object.EditUndergroundLight(editType == kEditUndergroundLightOn);
        return true;
    case kEditCopyToDocument: {
        if (!value || !document)
            return true;
        // A locked object is not copied. One without a tree node has no lock and passes.
        if (object.treeNode && object.GetTreeState().locked)
            return true;
        const auto& v = *static_cast<const EditCopyTargetValue*>(value);
        if (v.targetDocument)
            document->CopyObjectInto(object, v.targetDocument, v.parentNode);
        return true;
    }
    default:
        // Unknown types, and the class types of emitters, points and signals
        // on an object of another class.
        return false;
    }
}

} // namespace

// The edits of the object's colour and of where it stands are taken here
// (a move runs the class's own follow-up steps); the rest by
// SetStateEditParam.
bool CKZRData::SetEditParam(int editType, const void* value)
{
    switch (editType) {
    case kEditColour: {
        if (!value)
            return true;
        const auto& v = *static_cast<const EditColourValue*>(value);
        if (!Finite(v.r, v.g, v.b))
            return true;
        // An unchanged colour opens no undo group.
        if (v.r == colour[0] && v.g == colour[1] && v.b == colour[2])
            return true;
        CObjectUndoScope group(document, kUndoGroupColour);
        PushUndoSetColor();
        colour[0] = v.r;
        colour[1] = v.g;
        colour[2] = v.b;
        return true;
    }
    case kEditPlacement: {
        if (!value)
            return true;
        const auto& v = *static_cast<const EditPlacementValue*>(value);
        if (!Finite(v.x, v.y, v.z) || !Finite(v.angle))
            return true;
        Vec3d target{v.x, v.y, v.z};
        if (!manualHeight)
            target.y = position.y;
        if (SamePoint(target, position) && NormalizeAngle(v.angle) == rotation)
            return true;
        CObjectUndoScope group(document, kUndoGroupMove);
        PushUndoSetMove();
        MoveTo(target, v.angle, v.applyHeight != 0, false);
        AfterMoveSteps(true);
        return true;
    }
    case kEditPosition: {
        if (!value)
            return true;
        const auto& v = *static_cast<const EditPositionValue*>(value);
        if (!Finite(v.x, v.y, v.z))
            return true;
        Vec3d target{v.x, v.y, v.z};
        if (!manualHeight)
            target.y = position.y;
        if (SamePoint(target, position))
            return true;
        CObjectUndoScope group(document, kUndoGroupMove);
        PushUndoSetMove();
        // Keeps the rotation and, unlike kEditPlacement, runs no AfterMoveSteps.
        MoveTo(target, rotation, v.applyHeight != 0, false);
        return true;
    }
    case kEditAngle: {
        if (!value)
            return true;
        const float angle = *static_cast<const float*>(value);
        if (!Finite(angle) || NormalizeAngle(angle) == rotation)
            return true;
        CObjectUndoScope group(document, kUndoGroupMove);
        PushUndoSetMove();
        MoveTo(position, angle, false, false);
        AfterMoveSteps(true);
        return true;
    }
    case kEditDragEnd: {
        if (!value)
            return true;
        const auto& drag = *static_cast<const EditDragValue*>(value);
        // An end value that cannot be used must still finish the drag. Simply returning would
        // leave the flag set, and the next drag would go on from the old snapshot.
        if (!Finite(drag.x, drag.y, drag.z) || !Finite(drag.angle) || (drag.pivot && !Finite(*drag.pivot))) {
            DragCancel();
            return true;
        }
        // Opened before DragEnd, so that the steps recorded by a folder's children fall into one
        // undo group with the folder's own.
        CObjectUndoScope group(document, kUndoGroupMove);
        if (DragEnd(drag))
            FollowObjectMove();
        return true;
    }
    case kEditHeight: {
        if (!value)
            return true;
        const double y = static_cast<const EditHeightValue*>(value)->y;
        // The height mode is not asked here: an explicit height is taken with or without manual
        // height.
        if (!Finite(y) || y == position.y)
            return true;
        CObjectUndoScope group(document, kUndoGroupMove);
        PushUndoSetMove();
        MoveTo(Vec3d{position.x, y, position.z}, rotation, true, true);
        AfterMoveSteps(true);
        return true;
    }
    default:
        return SetStateEditParam(*this, editType, value);
    }
}
