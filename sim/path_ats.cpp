/*
 * Finds which program ATS stand on which track paths, by distance alone. FillPathATSLists walks
 * the object list once to reset the lists and collect the ATS whose newEngine is set, then
 * compares each of these with the other objects, going from the cheap tests (height, grid bounds)
 * to the distance from every path segment. The matches go into the objects' run records.
 */
#include "sim/path_ats.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "layout/objects/base/layout_object.h"
#include "layout/objects/base/object_list.h"
#include "layout/objects/base/object_run.h"
#include "layout/objects/system/sys_ats.h"

namespace {
constexpr double kReach = 6.0;
constexpr double kHeightSpan = 16.0;

// The clamp measures to the nearer end when p lies past the segment: from (0,0)-(10,0) to (13,4),
// t is 1.3, becomes 1, and the distance is 5. A segment of no length takes t = 0 and avoids the
// division.
double PlanDistanceToSegment(const Vec3d& p, const Vec3d& a, const Vec3d& b)
{
    const double dx = b.x - a.x, dz = b.z - a.z;
    const double lengthSq = dx * dx + dz * dz;
    double t = lengthSq > 0.0 ? ((p.x - a.x) * dx + (p.z - a.z) * dz) / lengthSq : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = a.x + dx * t - p.x, ez = a.z + dz * t - p.z;
    return std::sqrt(ex * ex + ez * ez);
}

bool PathPassesNear(const TrackPath& path, const Vec3d& at)
{
    const std::size_t n = std::min(path.points.size(), static_cast<std::size_t>(std::max(path.pointCount, 0)));
    if (n == 1)
        return PlanDistanceToSegment(at, path.points[0], path.points[0]) <= kReach;
    for (std::size_t k = 1; k < n; ++k)
        if (PlanDistanceToSegment(at, path.points[k - 1], path.points[k]) <= kReach)
            return true;
    return false;
}
} // namespace

void FillPathATSLists(CKZRDataList& list)
{
    std::vector<CKZRData*> programATS;
    for (CKZRData* o = list.GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext())) {
        ObjectRunState& run = o->RunState();
        // Has to be finished for the whole list before matching starts, or a later reset would
        // wipe matches already made.
        run.pathATS.assign(static_cast<std::size_t>(std::max(o->pathCount, 0)), {});
        for (auto& entries : run.pathATS)
            entries.reserve(16);
        if (o->typeCode == kTypeSysATS && static_cast<CKZRSYSATS*>(o)->newEngine != 0)
            programATS.push_back(o);
    }
    for (CKZRData* ats : programATS) {
        const Vec3d& at = ats->position;
        for (CKZRData* o = list.GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext())) {
            if (o == ats || o->pathCount <= 0 || !o->paths || std::abs(at.y - o->position.y) >= kHeightSpan)
                continue;
            double x0, z0, x1, z1;
            o->GetGridBounds(x0, z0, x1, z1);
            if (at.x < x0 - kReach || at.x > x1 + kReach || at.z < z0 - kReach || at.z > z1 + kReach)
                continue;
            ObjectRunState& run = o->RunState();
            for (std::int32_t p = 0; p < o->pathCount; ++p)
                if (PathPassesNear(o->paths[p], at))
                    run.pathATS[static_cast<std::size_t>(p)].push_back(ats);
        }
    }
}
