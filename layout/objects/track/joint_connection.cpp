// Joint connection of CKZRData: the per-object tests of the grid's joint
// queries, joining facing joints within 7 mm, freeing them, restoring the
// joins a layout file stores, and the rotation and offset snaps onto
// neighbouring joints.
#include <cmath>

#include "core/base/app_log.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/plan/object_grid.h"
#include "layout/parts/parts.h"

namespace {

constexpr double kJoinTolerance = 7.0;
// Two joined track joints point in opposite directions, 180 degrees apart, with 3 degrees of play
// either way.
constexpr float kFacingMin = 177.0f;
constexpr float kFacingMax = 183.0f;
constexpr double kNearestJointStart = 999998000001.0;
constexpr double kRotationSnapStart = 99980001.0;
constexpr double kRotationSnapLimit = 4900.0;
// Compared with a plain length in OffsetToLinkedJoint, whereas the two starting values above are
// compared with squared distances.
constexpr double kOffsetSearchStart = 9999800001.0;

void FreeJoint(JointRecord& joint)
{
    joint.linkedId = 0;
    joint.linkedJoint = 0;
    joint.linkedObject = nullptr;
}

// Frees the partner's side of a join when it still points back at us.
void FreePartnerSide(const CKZRData& self, const JointRecord& joint)
{
    // Reads linkedObject and linkedJoint of our side, so it has to run before that side is freed.
    // The check that the partner points back keeps a join it has since made with another object.
    CKZRData* partner = joint.linkedObject;
    if (!partner || joint.linkedJoint < 0 || joint.linkedJoint >= partner->jointCount)
        return;
    JointRecord& other = partner->joints[joint.linkedJoint];
    if (other.linkedObject == &self)
        FreeJoint(other);
}

double PlanDistanceSq(const Vec3d& a, const Vec3d& b)
{
    const double dx = a.x - b.x, dz = a.z - b.z;
    return dx * dx + dz * dz;
}

double SpaceDistanceSq(const Vec3d& a, const Vec3d& b)
{
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

} // namespace

bool CKZRData::NearestFreeJointCandidate(bool threeD, double tolerance, const CKZRData* asker, const Vec3d& point,
                                         std::vector<JointCandidate>& list)
{
    if (jointCount <= 0 || this == asker || !part)
        return false;
    const bool hasPaths = pathCount > 0;
    if (asker && hasPaths != (asker->pathCount > 0))
        return false; // track joins only track, pathless objects only pathless ones
    // Applies to pathless objects only: if either side sets noJointAcrossLevelTags, both parts
    // must carry the same level tag. An asker without a part then never matches.
    if (!hasPaths && asker && (noJointAcrossLevelTags || asker->noJointAcrossLevelTags) &&
        (!asker->part || asker->part->levelTag != part->levelTag))
        return false;
    // Only the plan search passes over locked or hidden objects; the 3D search still offers their
    // joints.
    if (!threeD && IsLockedOrHidden())
        return false;
    double best = kNearestJointStart;
    std::int32_t found = -1;
    for (std::int32_t k = 0; k < jointCount; ++k) {
        const JointRecord& joint = joints[k];
        // The id decides whether a joint is taken, so one whose stored join has not been resolved
        // to an object yet does not count as free.
        if (joint.linkedId != 0)
            continue;
        const double d = threeD ? SpaceDistanceSq(joint.position, point) : PlanDistanceSq(joint.position, point);
        if (d < best) {
            best = d;
            found = k;
        }
    }
    // Both sides are squared: a tolerance of 7 accepts up to 49, the limit included. At most one
    // candidate per object is added, its nearest free joint.
    if (found < 0 || tolerance * tolerance < best)
        return false;
    list.push_back(JointCandidate{static_cast<std::int32_t>(id), found, this, best});
    return true;
}

bool CKZRData::NearestJointCandidate(double tolerance, const CKZRData* asker, const Vec3d& point,
                                     std::vector<JointCandidate>& list)
{
    // Differs from NearestFreeJointCandidate in that joined joints count too, distances are always
    // taken in plan and level tags are not compared.
    if (jointCount <= 0 || this == asker || !part)
        return false;
    if (asker && (pathCount > 0) != (asker->pathCount > 0))
        return false;
    if (IsLockedOrHidden())
        return false;
    double best = kNearestJointStart;
    std::int32_t found = -1;
    for (std::int32_t k = 0; k < jointCount; ++k) {
        const double d = PlanDistanceSq(joints[k].position, point);
        if (d < best) {
            best = d;
            found = k;
        }
    }
    if (found < 0 || tolerance * tolerance < best)
        return false;
    list.push_back(JointCandidate{static_cast<std::int32_t>(id), found, this, best});
    return true;
}

void CKZRData::DisconnectJoints()
{
    for (std::int32_t k = 0; k < jointCount; ++k) {
        JointRecord& joint = joints[k];
        // A joint with a stored id but no object is left alone, so RelinkJoints can still resolve
        // it.
        if (!joint.linkedObject)
            continue;
        FreePartnerSide(*this, joint);
        FreeJoint(joint);
    }
}

void CKZRData::ConnectJoints(bool threeD)
{
    if (jointCount <= 0 || !document)
        return;
    // Old joins must go first: the search offers free joints only, so a former partner's joint
    // could not be found again while it still carried our id. Without a grid the object stays
    // disconnected.
    DisconnectJoints();
    CObjectGrid* grid = Grid();
    if (!grid)
        return;
    std::vector<JointCandidate> list;
    for (std::int32_t j = 0; j < jointCount; ++j) {
        JointRecord& joint = joints[j];
        if (!grid->CollectFreeJointsNear(threeD, kJoinTolerance, this, joint.position, list))
            continue;
        for (const JointCandidate& candidate : list) {
            JointRecord& other = candidate.object->joints[candidate.joint];
            // Pathless objects have no direction to match, so a fixed 180 lets them pass. For
            // angles in [0, 360) the plain difference needs no wrapping: 10 and 190 differ by 180,
            // as do 350 and 170.
            const float d = pathCount > 0 ? std::fabs(joint.angle - other.angle) : 180.0f;
            if (d < kFacingMin || d > kFacingMax)
                continue;
            // Both sides are written together, so the partner's joint is no longer free when our
            // next joint searches. The break leaves each joint with one partner.
            other.linkedId = static_cast<std::int32_t>(id);
            other.linkedJoint = j;
            other.linkedObject = this;
            joint.linkedId = candidate.objectId;
            joint.linkedJoint = candidate.joint;
            joint.linkedObject = candidate.object;
            break;
        }
    }
}

void CKZRData::ClearJointLinks()
{
    // Unlike DisconnectJoints, this leaves the partners' sides untouched and keeps linkedJoint.
    for (std::int32_t k = 0; k < jointCount; ++k) {
        joints[k].linkedId = 0;
        joints[k].linkedObject = nullptr;
    }
}

void CKZRData::RelinkJoints()
{
    if (jointCount <= 0 || !document)
        return;
    CObjectGrid* grid = Grid();
    for (std::int32_t j = 0; j < jointCount; ++j) {
        JointRecord& joint = joints[j];
        if (joint.linkedId == 0)
            continue;
        // The partner is looked up by id at the joint's position, so the joints must be placed
        // before this runs. Without a grid each stored join is dropped.
        CKZRData* partner = grid ? grid->FindById(joint.position, static_cast<std::uint32_t>(joint.linkedId)) : nullptr;
        if (!partner) {
            FreeJoint(joint);
            continue;
        }
        // A damaged file may name a joint the partner does not have, or the
        // object itself: drop the join instead of writing outside the
        // partner's joints.
        const std::int32_t k = joint.linkedJoint;
        if (k < 0 || k >= partner->jointCount || partner == this) {
            BootLog().Print("layout: object %u joint %d names joint %d of object %d, which it does not have; "
                            "the join is dropped",
                            id, static_cast<int>(j), static_cast<int>(k), static_cast<int>(joint.linkedId));
            FreeJoint(joint);
            continue;
        }
        JointRecord& other = partner->joints[k];
        // The partner's joint may be joined elsewhere already: free that
        // other side first so every join stays on both sides.
        if (other.linkedObject && other.linkedObject != this) {
            FreePartnerSide(*partner, other);
            FreeJoint(other);
        }
        // Writing the partner's side too means its own later pass finds this object named there
        // and sets the same pair again.
        other.linkedId = static_cast<std::int32_t>(id);
        other.linkedJoint = j;
        other.linkedObject = this;
        joint.linkedObject = partner;
        joint.linkedId = static_cast<std::int32_t>(partner->id);
    }
}

bool CKZRData::SnapRotationToNearestJoint()
{
    CObjectGrid* grid = Grid();
    if (!grid)
        return false;
    std::vector<JointCandidate> list;
    double best = kRotationSnapStart;
    JointCandidate chosen;
    std::int32_t chosenJoint = -1;
    for (std::int32_t i = 0; i < jointCount; ++i) {
        if (joints[i].linkedId != 0)
            continue;
        // Only the front candidate of each joint's search is weighed, and the best of those
        // decides which joint the object turns to match.
        if (grid->CollectFreeJointsNear(false, kJoinTolerance, this, joints[i].position, list) &&
            list.front().distanceSq < best) {
            best = list.front().distanceSq;
            chosen = list.front();
            chosenJoint = i;
        }
    }
    if (chosenJoint < 0 || best > kRotationSnapLimit)
        return false;
    // The joint has to face opposite to its neighbour. With a neighbour at 270 the target is 450,
    // folded to 90; an own joint at 30 needs a turn of 60, and a rotation of 350 becomes 410,
    // folded to 50.
    float c = chosen.object->joints[chosen.joint].angle + 180.0f;
    if (c >= 360.0f)
        c -= 360.0f;
    float d = c - joints[chosenJoint].angle;
    if (d <= -360.0f)
        d += 360.0f;
    if (d >= 360.0f)
        d -= 360.0f;
    float e = d + rotation;
    if (e <= 0.0f)
        e += 360.0f;
    if (e >= 360.0f)
        e -= 360.0f;
    // The position is passed on unchanged: only the direction is matched here, not the gap between
    // the joints.
    MoveTo(position, e, false, false);
    return true;
}

bool CKZRData::OffsetToLinkedJoint(Vec3d& offset)
{
    if (jointCount <= 0 || !document || !treeNode)
        return false;
    const ObjectTreeState state = GetTreeState();
    if (state.locked || !state.selected)
        return false;
    // Cleared before the search so that a flag from an earlier call cannot survive when no partner
    // is found.
    roundNextMove = 0;
    double best = kOffsetSearchStart;
    const CKZRData* bestPartner = nullptr;
    bool skipped = false;
    for (std::int32_t j = 0; j < jointCount; ++j) {
        const JointRecord& joint = joints[j];
        if (joint.linkedId == 0 || !joint.linkedObject)
            continue;
        const CKZRData* partner = joint.linkedObject;
        const ObjectTreeState other = partner->GetTreeState();
        // Locked or selected partners are no target to move to, but they are remembered, because
        // they also prevent the rounding at the end.
        if (other.locked || other.selected) {
            skipped = true;
            continue;
        }
        if (joint.linkedJoint < 0 || joint.linkedJoint >= partner->jointCount)
            continue;
        Vec3d delta = partner->joints[joint.linkedJoint].position - joint.position;
        // A manually set height is kept: the vertical gap is neither corrected nor counted in the
        // length compared below.
        if (manualHeight)
            delta.y = 0.0;
        const double length = std::sqrt(delta.x * delta.x + delta.y * delta.y + delta.z * delta.z);
        // The smallest gap wins and the gaps are not averaged: with 0.4 and 0.1 the offset closes
        // the 0.1 one. `offset` is written only here, so it keeps the caller's value when the
        // result is false.
        if (length < best) {
            best = length;
            offset = delta;
            bestPartner = partner;
        }
    }
    if (bestPartner) {
        if (bestPartner->part && bestPartner->part->menuRotationStep != 0.0f)
            roundNextMove = 1;
        return true;
    }
    // With no partner to follow and none skipped, x and z are rounded in place, 12.34567 to
    // 12.346, while the height is kept. The position can therefore change even though the result
    // is false.
    if (!skipped)
        SetPositionRaw(Vec3d{RoundDecimals(position.x, 3), position.y, RoundDecimals(position.z, 3)});
    return false;
}
