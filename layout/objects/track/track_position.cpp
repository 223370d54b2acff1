// Track positions: the walk along the track paths of layout objects, across
// joints and through points by their current route, and the lookups of the
// path of an object nearest to a point.
#include "layout/objects/track/track_position.h"

#include <cmath>

#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/track/turntable_joints.h"
#include "layout/parts/parts.h"

namespace {

double Distance(const Vec3d& a, const Vec3d& b)
{
    // Height counts too, so a distance travelled on a slope is measured along the slope and not in
    // the plan.
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// segDir from segStart to segEnd; left as it is for a segment of length 0.
void UpdateSegmentDirection(TrackPosition& pos)
{
    const Vec3d d = pos.segEnd - pos.segStart;
    const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (length != 0.0)
        pos.segDir = d * (1.0 / length);
}

bool IsPointKind(int kind)
{
    return kind == 3 || kind == 5 || (kind >= 16 && kind <= 19);
}

bool IsOrdinaryKind(int kind)
{
    return kind == 1 || kind == 2 || kind == 6 || kind == 7 || kind == 8 || kind == 256;
}

bool IsWalkingKind(int kind)
{
    return (kind >= 1 && kind <= 8) || kind == 10 || kind == 16 || kind == 256;
}

// A walk over segments of length 0 does not get shorter: a damaged layout
// whose joints close a loop of such segments must not hold the walk forever.
constexpr int kMaxZeroLengthSteps = 1 << 16;

} // namespace

int CKZRData::GetRailKind() const
{
    // An object without a part gets kind 0, which is in none of the kind groups above, so the walk
    // neither enters it nor goes on from it.
    return part ? part->railKind : 0;
}

void CKZRData::InitTrackPosition(TrackPosition& pos, int pathIndex, int direction)
{
    pos = TrackPosition{};
    // The position has been cleared by now, so it has no object, and MoveTrackPosition reports it
    // as at an end.
    if (pathIndex < 0 || pathIndex >= pathCount || paths[pathIndex].points.size() < 2)
        return; // no such path: no position
    const TrackPath& path = paths[pathIndex];
    pos.object = this;
    pos.path = pathIndex;
    pos.segment = 0;
    pos.direction = direction;
    const PartPathEnds ends = pathIndex < CKZRParts::kMaxPaths && part ? part->pathEnds[pathIndex] : PartPathEnds{};
    if (direction > 0) {
        // Path i joins joints 2i and 2i + 1: path 1 walked forwards enters at joint 2 and leaves
        // at 3, and walked backwards the other way round.
        pos.entryJoint = 2 * pathIndex;
        pos.exitJoint = 2 * pathIndex + 1;
        pos.segStart = path.points[0];
        pos.segEnd = path.points[1];
        pos.startValue = ends.start;
        pos.endValue = ends.end;
    } else {
        pos.entryJoint = 2 * pathIndex + 1;
        pos.exitJoint = 2 * pathIndex;
        pos.segStart = path.points[1];
        pos.segEnd = path.points[0];
        pos.startValue = ends.end;
        pos.endValue = ends.start;
    }
    // The point is the path's first point for either direction. For a backward position that is
    // already segEnd, so the next forward move leaves the segment at once.
    pos.point = path.points[0];
    pos.previousPoint = path.points[0];
    UpdateSegmentDirection(pos);
}

void ReverseTrackPosition(TrackPosition& out, const TrackPosition& in)
{
    const TrackPosition source = in; // out and in may be the same record
    out = TrackPosition{};
    out.object = source.object;
    out.path = source.path;
    out.segment = source.segment;
    out.point = source.point;
    out.previousPoint = source.previousPoint;
    // Turning round swaps everything that comes in pairs, entry with exit and start with end,
    // while point and segment stay. Fields not copied here fall back to their defaults.
    out.direction = -source.direction;
    out.entryJoint = source.exitJoint;
    out.exitJoint = source.entryJoint;
    out.segStart = source.segEnd;
    out.segEnd = source.segStart;
    out.startValue = source.endValue;
    out.endValue = source.startValue;
    UpdateSegmentDirection(out);
}

CKZRData* CKZRData::CrossJoint(TrackPosition& pos, CKZRData** stopAt)
{
    if (GetRailKind() == 2 && pos.path == pathCount - 1)
        return nullptr; // the bridge's own path is not left through a joint
    if (pos.exitJoint < 0 || pos.exitJoint >= jointCount)
        return nullptr;
    const JointRecord& exit = joints[pos.exitJoint];
    if (exit.linkedId == 0 || !exit.linkedObject)
        return nullptr;
    CKZRData* next = exit.linkedObject;
    const std::int32_t k = exit.linkedJoint;
    // This is written before the remaining tests, so a refused crossing leaves the neighbour in
    // the position as well; callers must go by the return value.
    pos.nextObject = next;
    const int kind = next->GetRailKind();
    if (kind == 2) {
        const auto* turntable = dynamic_cast<const CTurntableJoints*>(next);
        if (!turntable || !turntable->TurntableJointUsable(k))
            return nullptr;
    }
    if (IsOrdinaryKind(kind)) {
        pos.nextEntryJoint = k;
        // Ordinary rails pair their joints, two to a path: entering at joint 5 leaves at 4 on path
        // 2.
        pos.nextExitJoint = (k % 2 == 0) ? k + 1 : k - 1;
        pos.nextPath = k / 2;
        return next;
    }
    if (IsPointKind(kind) || kind == 4 || kind == 10) {
        // A caller that passes stopAt wants to halt before a point or crossing. Entry, exit and
        // path are not filled in for it, so they must not be read once *stopAt is set.
        if (stopAt) {
            *stopAt = next;
            return next;
        }
    }
    const std::int32_t s = next->routeSetting;
    if (IsPointKind(kind)) {
        // A route s other than 0 links joint 0 with joint s + 1 over path s: with s = 2, entering
        // at 0 leaves at 3 and the reverse. A joint the route does not serve ends the walk.
        if (s != 0) {
            if (k == 0) {
                pos.nextEntryJoint = 0;
                pos.nextExitJoint = s + 1;
            } else if (k == s + 1) {
                pos.nextEntryJoint = k;
                pos.nextExitJoint = 0;
            } else {
                return nullptr;
            }
            pos.nextPath = s;
            return next;
        }
        // Route 0 serves joints 0 and 1 on path 0, and 1 - k gives the opposite one.
        if (k != 0 && k != 1)
            return nullptr;
        pos.nextEntryJoint = k;
        pos.nextExitJoint = 1 - k;
        pos.nextPath = 0;
        return next;
    }
    if (kind == 4) {
        if (k < 0 || k > 3)
            return nullptr;
        // Each entry joint has a path of its own for each route, starting at that joint: k = 1
        // leaves at 0 on path 2 when s is 0, and at 2 on path 3 otherwise.
        pos.nextEntryJoint = k;
        if (s == 0) {
            pos.nextExitJoint = (k % 2 == 0) ? k + 1 : k - 1;
            pos.nextPath = 2 * k;
        } else {
            pos.nextExitJoint = 3 - k;
            pos.nextPath = 2 * k + 1;
        }
        return next;
    }
    if (kind == 10) {
        static constexpr std::int32_t kStraightExit[4] = {1, 0, 3, 2};
        static constexpr std::int32_t kStraightPath[4] = {0, 2, 3, 4};
        if (k < 0 || k > 3)
            return nullptr;
        pos.nextEntryJoint = k;
        // With the route set, only joints 0 and 3 are linked, by path 1 one way and path 5 the
        // other; entering at 1 or 2 ends the walk. With route 0 the pairs are 0 with 1 and 2 with
        // 3.
        if (s != 0) {
            if (k == 0) {
                pos.nextExitJoint = 3;
                pos.nextPath = 1;
            } else if (k == 3) {
                pos.nextExitJoint = 0;
                pos.nextPath = 5;
            } else {
                return nullptr;
            }
        } else {
            pos.nextExitJoint = kStraightExit[k];
            pos.nextPath = kStraightPath[k];
        }
        return next;
    }
    // A kind the walk does not know has no entry, exit or path to offer: the
    // walk ends at the joint instead of going on with the previous step's.
    return nullptr;
}

CKZRData* CKZRData::NextSegment(TrackPosition& pos, CKZRData** stopAt)
{
    if (!IsWalkingKind(GetRailKind()))
        return nullptr;
    if (pos.path < 0 || pos.path >= pathCount)
        return nullptr;
    const std::int32_t count = paths[pos.path].pointCount;
    // A path of count points has count - 1 segments, so count - 2 is the last one: 5 points make
    // segments 0 to 3. Short of it the walk stays in this object and keeps its entry and exit
    // joints.
    if (pos.direction == 1 && pos.segment != count - 2) {
        pos.nextObject = this;
        pos.nextEntryJoint = pos.entryJoint;
        pos.nextExitJoint = pos.exitJoint;
        pos.nextPath = pos.path;
        pos.nextSegment = pos.segment + 1;
        pos.nextDirection = 1;
        return this;
    }
    // Any direction other than 1 counts as backward, where segment 0 is the last one before the
    // joint.
    if (pos.direction != 1 && pos.segment != 0) {
        pos.nextObject = this;
        pos.nextEntryJoint = pos.entryJoint;
        pos.nextExitJoint = pos.exitJoint;
        pos.nextPath = pos.path;
        pos.nextSegment = pos.segment - 1;
        pos.nextDirection = pos.direction;
        return this;
    }
    CKZRData* next = CrossJoint(pos, stopAt);
    // *stopAt is tested but not cleared anywhere in the walk, so the caller must set it to null
    // first; a value left from an earlier walk would end this one at its first joint.
    if ((stopAt && *stopAt) || !next)
        return nullptr;
    // Entry, exit and path come from the neighbour's joint and route: a
    // path its part does not have ends the walk.
    if (pos.nextPath < 0 || pos.nextPath >= next->pathCount)
        return nullptr;
    const TrackPath& path = next->paths[pos.nextPath];
    // MoveTrackPosition reads the end point and its value at the next segment without a check of
    // its own, so both arrays must reach pointCount here.
    if (path.pointCount < 2 || path.points.size() < static_cast<std::size_t>(path.pointCount) ||
        path.pointValues.size() < static_cast<std::size_t>(path.pointCount))
        return nullptr;
    const int kind = next->GetRailKind();
    // Ordinary rails and points use one path both ways, so an entry at its far joint walks it
    // backwards: with 6 points it starts at segment 4, direction -1. Kinds 4 and 10 have a path
    // for each entry joint and start at its first point.
    bool fromLastPoint = false;
    if (IsOrdinaryKind(kind))
        fromLastPoint = pos.nextEntryJoint % 2 != 0;
    else if (IsPointKind(kind))
        fromLastPoint = pos.nextEntryJoint > 0;
    if (fromLastPoint) {
        pos.nextSegment = path.pointCount - 2;
        pos.nextDirection = -1;
    } else {
        pos.nextSegment = 0;
        pos.nextDirection = 1;
    }
    return next;
}

double MoveTrackPosition(double distance, TrackPosition& pos, CKZRData** stopAt)
{
    // A position without an object stays where it is and counts as at an
    // end; it answers the distance asked for, so callers tell it apart by
    // the missing object.
    if (!pos.object) {
        pos.atEnd = 1;
        return std::fabs(distance);
    }
    const bool reversed = distance < 0.0;
    // A negative distance is walked as a forward move of the reversed position, and turnBack
    // restores the sense of travel before each return below.
    if (reversed)
        ReverseTrackPosition(pos, pos);
    auto turnBack = [&]() {
        if (reversed)
            ReverseTrackPosition(pos, pos);
    };
    const double r = std::fabs(distance);
    pos.atEnd = 0;
    pos.previousPoint = pos.point;
    double remaining = r;
    // Measured from the current point and not from segStart, since an earlier move may have
    // stopped within the segment.
    double length = Distance(pos.segEnd, pos.point);
    int zeroSteps = 0;
    // Equality goes on to the next segment: a move of 10 over segments of 4, 6 and 5 ends at the
    // start of the third, not at the end of the second.
    while (length <= remaining) {
        // Any segment with a length resets the count, so only an unbroken run of zero lengths can
        // end the walk.
        zeroSteps = length == 0.0 ? zeroSteps + 1 : 0;
        remaining -= length;
        CKZRData* next = zeroSteps > kMaxZeroLengthSteps ? nullptr : pos.object->NextSegment(pos, stopAt);
        if (!next) {
            pos.point = pos.segEnd;
            pos.movedTo = pos.segEnd;
            pos.atEnd = 1;
            turnBack();
            // The result is the distance really covered: if 10 is asked for and 7 of track is
            // left, it is 7.
            return r - remaining;
        }
        const Vec3d oldEnd = pos.segEnd;
        pos.object = pos.nextObject;
        pos.point = oldEnd;
        // The new segment starts where the old one ended, not at the neighbour's own joint, so a
        // small gap between two objects is walked as part of the segment and the point does not
        // jump.
        pos.segStart = oldEnd;
        pos.entryJoint = pos.nextEntryJoint;
        pos.exitJoint = pos.nextExitJoint;
        pos.path = pos.nextPath;
        pos.segment = pos.nextSegment;
        pos.direction = pos.nextDirection;
        pos.startValue = pos.endValue;
        const TrackPath& path = pos.object->paths[pos.path];
        // Segment i lies between points i and i + 1; walking backwards its end is point i.
        const std::size_t at = pos.direction < 1 ? pos.segment : pos.segment + 1;
        pos.segEnd = path.points[at];
        pos.endValue = path.pointValues[at];
        UpdateSegmentDirection(pos);
        if (remaining <= 0.0) {
            pos.movedTo = pos.point;
            turnBack();
            return r;
        }
        length = Distance(pos.segEnd, pos.point);
    }
    const Vec3d d = pos.segEnd - pos.point;
    const double dl = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const Vec3d u = dl != 0.0 ? d * (1.0 / dl) : Vec3d{};
    // Here remaining is less than the length left, so the point stays within the segment, and
    // segment, joints and values need no change.
    pos.movedTo = pos.point + u * remaining;
    pos.point = pos.movedTo;
    turnBack();
    return r;
}

// [SECTION] Path lookups

namespace {

// Foot of the point on the segment's line when its offset from a lies
// between 0 and the segment's delta in x and in z (inclusive).
bool FootOnSegment(const Vec3d& a, const Vec3d& b, const Vec3d& p, bool plan, Vec3d& foot)
{
    Vec3d d = b - a;
    Vec3d v = p - a;
    // In the plan the heights are left out of the projection, and the foot takes the point's own
    // height.
    if (plan) {
        d.y = 0.0;
        v.y = 0.0;
    }
    const double dd = d.x * d.x + d.y * d.y + d.z * d.z;
    if (dd == 0.0)
        return false;
    // For a from (0,0,0) to b (10,0,0) and p (4,0,3), dd is 100 and t is 0.4, so the foot is
    // (4,0,0).
    const double t = (v.x * d.x + v.y * d.y + v.z * d.z) / dd;
    const Vec3d offset = d * t;
    // The delta may be negative, so the range is turned round for a segment that runs towards
    // smaller x or z.
    auto within = [](double o, double delta) {
        return delta >= 0.0 ? (o >= 0.0 && o <= delta) : (o <= 0.0 && o >= delta);
    };
    if (!within(offset.x, d.x) || !within(offset.z, d.z))
        return false;
    foot = Vec3d{a.x + offset.x, plan ? p.y : a.y + offset.y, a.z + offset.z};
    return true;
}

double DistanceSq(const Vec3d& a, const Vec3d& b)
{
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

} // namespace

int CKZRData::FindNearestPath(const Vec3d& point, double maxDistance) const
{
    // A single path is returned without measuring, so maxDistance does not limit the answer here.
    if (pathCount == 1)
        return 0;
    if (pathCount <= 0)
        return -1;
    double best = 9999999.0;
    int found = -1;
    const double limit = maxDistance * maxDistance;
    for (std::int32_t i = 0; i < pathCount; ++i) {
        const TrackPath& path = paths[i];
        const std::size_t n = std::min(path.points.size(), static_cast<std::size_t>(std::max(path.pointCount, 0)));
        // Written as l + 1 < n because n is unsigned: n - 1 would wrap round for a path without
        // points.
        for (std::size_t l = 0; l + 1 < n; ++l) {
            Vec3d foot;
            // Only feet within a segment count, so a point beyond the end of a path finds nothing
            // there, however close it is.
            if (!FootOnSegment(path.points[l], path.points[l + 1], point, false, foot))
                continue;
            const double d = DistanceSq(foot, point);
            if (d < best && d <= limit) {
                best = d;
                found = i;
            }
        }
    }
    return found;
}

int CKZRData::FindPathsNear(const Vec3d& point, double maxDistance, std::vector<TrackPathNear>& list) const
{
    list.clear();
    const double limit = maxDistance * maxDistance;
    for (std::int32_t i = 0; i < pathCount; ++i) {
        const TrackPath& path = paths[i];
        const std::size_t n = std::min(path.points.size(), static_cast<std::size_t>(std::max(path.pointCount, 0)));
        for (std::size_t l = 0; l + 1 < n; ++l) {
            Vec3d foot;
            if (!FootOnSegment(path.points[l], path.points[l + 1], point, true, foot))
                continue;
            const double dx = foot.x - point.x, dz = foot.z - point.z;
            const double d = dx * dx + dz * dz;
            if (d <= limit) {
                // The distance stored is the squared one, in the plan. Each path is listed at most
                // once, with its first segment within reach, which need not be its nearest; the
                // list is in path order, not by distance.
                list.push_back(TrackPathNear{i, d});
                break;
            }
        }
    }
    return static_cast<int>(list.size());
}
