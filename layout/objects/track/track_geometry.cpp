// The track geometry of CKZRData made from its part: track paths and their
// values, the full rebuild with the fit that closes a small gap to the
// neighbour at joint 1, heights taken from the neighbours, and the kasen
// point search of the wire tool.
#include <algorithm>
#include <array>
#include <cmath>

#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/services/object_document.h"
#include "layout/parts/parts.h"

namespace {

constexpr std::int32_t kTypeSignal = 0x1003;

// Height term of point l of n on path i: sloped parts rise from the first
// height to the second along the path; rail kind 4 runs paths 2, 3, 6 and 7
// the other way.
double PathRise(const CKZRParts& part, std::int32_t i, std::int32_t l, std::int32_t n, double rise)
{
    // The test for n keeps the division by n - 1 below from dividing by zero: a path of one point
    // gets no rise.
    if (!part.slopedFlag || n <= 1)
        return 0.0;
    const bool reversed = part.railKind == 4 && (i == 2 || i == 3 || i == 6 || i == 7);
    // With n = 5 and a rise of 8, point 1 gets 8 * 1 / 4 = 2; on a reversed path u is 3 and the
    // same point gets 6.
    const double u = reversed ? (n - 1 - l) : l;
    return rise * u / (n - 1);
}

using PathSizes = std::array<std::size_t, CKZRParts::kMaxPaths>;

// The point count of each path an object of the part gets; returns the
// number of paths.
std::size_t PathSizesOf(const CKZRParts& part, PathSizes& sizes)
{
    const std::vector<PartPathPolyline>& lines = part.GetPathPolylines();
    // PathSizes has a fixed length, so polylines past kMaxPaths are dropped here and get no path
    // in the object.
    const std::size_t count = std::min<std::size_t>(lines.size(), CKZRParts::kMaxPaths);
    for (std::size_t i = 0; i < count; ++i)
        sizes[i] = lines[i].points.size();
    return count;
}

} // namespace

std::size_t CKZRData::PathBlockBytes(const CKZRParts& part)
{
    PathSizes sizes;
    // AllocPaths takes its sizes from the same helper, so the byte count announced and the block
    // made later rest on one list.
    const std::size_t count = PathSizesOf(part, sizes);
    return TrackPathBlock::BytesFor(std::span<const std::size_t>(sizes.data(), count));
}

void CKZRData::AllocPaths()
{
    // The old paths go before any of the early returns, so an object without a part, or whose part
    // has no polylines, ends with no paths instead of those of its former part.
    FreePaths();
    if (!part)
        return;
    PathSizes sizes;
    const std::size_t count = PathSizesOf(*part, sizes);
    if (count == 0)
        return;
    SizePaths(std::span<const std::size_t>(sizes.data(), count));
    const std::vector<PartPathPolyline>& lines = part->GetPathPolylines();
    for (std::size_t i = 0; i < count; ++i) {
        paths[i].pointCount = static_cast<std::int32_t>(lines[i].points.size());
        paths[i].subdivisions = lines[i].subdivision;
    }
    // While the flag is set the new paths keep their counts but get no placed points here;
    // TransformPaths has to run later, as it does in RebuildTrackGeometry.
    if (!(readState & kReadGeometryAwaitsLoad))
        TransformPaths();
}

void CKZRData::UpdatePathValues()
{
    if (!part)
        return;
    for (std::int32_t i = 0; i < pathCount; ++i) {
        TrackPath& path = paths[i];
        // Paths past the end of pathEnds have no entry to read and get 0 for all their points.
        const float a = i < CKZRParts::kMaxPaths ? part->pathEnds[i].start : 0.0f;
        const float b = i < CKZRParts::kMaxPaths ? part->pathEnds[i].end : 0.0f;
        const std::int32_t n = std::min<std::int32_t>(path.pointCount,
                                                      static_cast<std::int32_t>(path.pointValues.size()));
        // The values run evenly by point index, not by distance: from 0 to 90 over 4 points they
        // are 0, 30, 60 and 90. A single point takes the start value, which also avoids a division
        // by zero.
        for (std::int32_t m = 0; m < n; ++m)
            path.pointValues[m] = path.pointCount > 1 ? a + (b - a) * m / (path.pointCount - 1) : a;
    }
}

// Refreshes heights only. The x and z of joints, kasen points and path points stay, so a fit made
// by FitToNeighbour survives a change of height.
void CKZRData::UpdateJoints()
{
    if (!part)
        return;
    if (isCurve) {
        // On a curve the odd joints are the second end; other parts mark it with secondEnd on each
        // joint and add the part's own joint height.
        for (std::int32_t k = 0; k < jointCount; ++k)
            joints[k].position.y = (part->slopedFlag && k % 2 == 1) ? secondHeight() : position.y;
    } else {
        for (std::size_t i = 0; i < kasenPoints.size() && i < part->catenaryPoints.size(); ++i)
            kasenPoints[i].position.y = part->catenaryPoints[i].y + position.y;
        for (std::int32_t k = 0; k < jointCount && k < part->jointCount; ++k) {
            const bool second = joints[k].secondEnd && part->slopedFlag;
            joints[k].position.y = part->joints[k].y + (second ? secondHeight() : position.y);
        }
    }
    const double rise = secondHeight() - position.y;
    for (std::int32_t i = 0; i < pathCount; ++i) {
        if (static_cast<std::size_t>(i) >= part->GetPathPolylines().size())
            break;
        const std::vector<Vec3d>& polyline = part->GetPathPolylines()[static_cast<std::size_t>(i)].points;
        TrackPath& path = paths[i];
        const std::int32_t n = path.pointCount;
        // Only points present in both the polyline and the path are written, but PathRise gets the
        // full n, so the slope is still spread over the whole path when count is smaller.
        const std::int32_t count = std::min(
            {n, static_cast<std::int32_t>(polyline.size()), static_cast<std::int32_t>(path.points.size())});
        for (std::int32_t l = 0; l < count; ++l)
            path.points[l].y = polyline[l].y + position.y + PathRise(*part, i, l, n, rise);
    }
}

void CKZRData::RebuildTrackGeometry()
{
    RebuildTrackGeometry(false);
}

void CKZRData::RebuildTrackGeometry(bool afterRead)
{
    // An earlier fit must be gone before TransformPaths runs; FitToNeighbour sets the values again
    // and returns early in several cases without clearing them.
    fitOffsetX = fitOffsetZ = fitLength = 0.0f;
    // After a read the joints come out as AfterLoad placed and filed them.
    TransformJoints(!afterRead);
    TransformPaths();
    if (jointCount != 2 || isCurve || typeCode == kTypeSignal)
        return;
    const JointRecord& first = joints[0];
    // A neighbour joined by its own joint 1 fits itself to this object's joint 0, so its fit is
    // out of date once this object has moved and is redone here.
    if (first.linkedId != 0 && first.linkedObject && first.linkedJoint == 1 &&
        (!afterRead || first.linkedObject->typeCode == kTypeSignal)) {
        CKZRData* neighbour = first.linkedObject;
        neighbour->fitOffsetX = neighbour->fitOffsetZ = neighbour->fitLength = 0.0f;
        // The neighbour's paths are made plain first because FitToNeighbour may return without
        // touching them, which would leave points that still carry the old fit.
        neighbour->TransformPaths();
        neighbour->FitToNeighbour();
    }
    FitToNeighbour();
}

void CKZRData::RebuildLinkedGeometry()
{
    // Every object with joints is rebuilt after a read, its joints all placed
    // already: the refit of the neighbour at joint 0 gives what that
    // neighbour's own rebuild gives, except for a signal, whose own rebuild
    // does no fit.
    if (RebuildsAfterRead())
        RebuildTrackGeometry(true);
}

void CKZRData::RebuildPartGeometry()
{
    if (part)
        RebuildTrackGeometry();
}

void CKZRData::FitToNeighbour()
{
    if (isCurve || jointCount != 2 || !part)
        return;
    const JointRecord& far = joints[1];
    if (far.linkedId == 0)
        return;
    // Without a document no flag is set, so no object takes part in the fit.
    const std::int32_t flags = document ? document->GetAutoFitTargets() : 0;
    const std::int32_t category = part->categoryCode;
    auto is = [&](std::initializer_list<std::int32_t> codes) {
        return std::find(codes.begin(), codes.end(), category) != codes.end();
    };
    // Each bit admits one group: 0x0001 objects with paths, 0x8000 those without, the others the
    // listed category codes. With 0x0002 alone, only 781 and 782 go on.
    const bool takesPart = ((flags & 0x0001) && pathCount > 0) || ((flags & 0x0002) && is({781, 782})) ||
                           ((flags & 0x0004) && is({818, 774})) || ((flags & 0x0008) && is({778, 792})) ||
                           ((flags & 0x0040) && is({780, 791})) || ((flags & 0x0010) && is({776})) ||
                           ((flags & 0x0020) && is({800, 801, 802})) || ((flags & 0x8000) && pathCount == 0);
    if (!takesPart)
        return;
    if (CKZRData* neighbour = far.linkedObject) {
        const std::int32_t k = far.linkedJoint;
        // Where two objects meet at their joints 1, both could close the same gap. Only the one
        // with the lower id does: of 12 and 40, object 12 fits and 40 returns here.
        if (k != 0 && neighbour->id < id)
            return;
        if (k < 0 || k >= neighbour->jointCount)
            return;
        const double gx = neighbour->joints[k].position.x - far.position.x;
        const double gz = neighbour->joints[k].position.z - far.position.z;
        if (std::fabs(gx) < 0.01 && std::fabs(gz) < 0.01)
            return;
        const double limit = document ? document->GetAutoFitDistance() : 0.0;
        // The limit holds for x and z separately, not for the length of the gap: with a limit of 5
        // a gap of 4 by 4 passes, although it is about 5.66 long.
        if (std::fabs(gx) > limit || std::fabs(gz) > limit)
            return;
        // The length is measured along the part's own x axis; a part of 5 or less, or one whose
        // joints run towards negative x, is not fitted.
        fitLength = static_cast<float>(part->joints[1].x - part->joints[0].x);
        if (fitLength <= 5.0f) {
            fitOffsetX = fitOffsetZ = fitLength = 0.0f;
        } else {
            // The gap is in layout axes; turning it by minus the object's rotation gives it in the
            // part's axes, like fitLength.
            const Vec3f local = RotateYf(Vec3f{static_cast<float>(gx), 0.0f, static_cast<float>(gz)},
                                         -rotation * kDegreesToRadians);
            fitOffsetX = local.x;
            fitOffsetZ = local.z;
            const float extent = part->outlineBox.maxX - part->outlineBox.minX;
            // The joint distance must roughly match the width of the outline: for an extent of
            // 100, lengths from 70 to 130 keep the fit.
            if (fitLength < 0.7f * extent || fitLength > 1.3f * extent)
                fitOffsetX = fitOffsetZ = fitLength = 0.0f;
        }
    }
    TransformPaths();
}

void CKZRData::RaiseToNeighbourHeights()
{
    if (manualHeight || !part)
        return;
    // Heights only go up, joint by joint, so the highest neighbour wins: from 0 with neighbours at
    // 30 and 50 the end becomes 50, in whatever order they come.
    for (std::int32_t j = 0; j < jointCount; ++j) {
        JointRecord& joint = joints[j];
        const CKZRData* other = joint.linkedObject;
        if (joint.linkedId == 0 || !other)
            continue;
        // The neighbour's end is told by the parity of its joint: an odd joint of a sloped part
        // stands at its second height.
        const bool otherSecond = other->part && other->part->slopedFlag && joint.linkedJoint % 2 != 0;
        const double h = otherSecond ? other->secondHeight() : other->position.y;
        if (isCurve) {
            const bool second = part->slopedFlag && j % 2 == 1;
            double& height = second ? secondHeight() : position.y;
            if (h > height) {
                height = h;
                joint.position.y = h;
            }
        } else {
            // Only the object's height changes in this branch; the y of its joints is worked out
            // from the two heights by UpdateJoints.
            const bool second = joint.secondEnd && part->slopedFlag;
            double& height = second ? secondHeight() : position.y;
            if (h > height)
                height = h;
        }
    }
}

int CKZRData::FindKasenPointInRect(const Vec3d& low, const Vec3d& high, bool wantKindZero) const
{
    const double cx = (low.x + high.x) / 2, cz = (low.z + high.z) / 2;
    // The start value is 99999 squared, so a point at that distance from the centre or farther is
    // not found. Of two points equally near, the first in the list is kept.
    double best = 9999800001.0;
    int found = -1;
    for (std::size_t i = 0; i < kasenPoints.size(); ++i) {
        const KasenPoint& point = kasenPoints[i];
        if ((point.kind == 0) != wantKindZero)
            continue;
        const Vec3d& p = point.position;
        // Only x and z count, edges included, and low must hold the smaller value on both axes;
        // corners given the other way round match nothing.
        if (p.x < low.x || p.x > high.x || p.z < low.z || p.z > high.z)
            continue;
        const double d = (p.x - cx) * (p.x - cx) + (p.z - cz) * (p.z - cz);
        if (d < best) {
            best = d;
            found = static_cast<int>(i);
        }
    }
    return found;
}
