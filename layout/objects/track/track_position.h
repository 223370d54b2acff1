#pragma once
// TrackPosition: a place on the track network (an object, one of its track
// paths, a segment of it, a walking direction and a point on the segment),
// walked along the paths by MoveTrackPosition across joints and through
// points by their current route, and turned round by ReverseTrackPosition.
// Trains and cars keep their own; a position does not own its objects.
#include <cstdint>

#include "core/math/geometry.h"

class CKZRData;

struct TrackPosition {
    CKZRData* object = nullptr; // null = no position
    std::int32_t entryJoint = 0;
    std::int32_t exitJoint = 0;
    std::int32_t path = 0;
    std::int32_t segment = 0;   // between points segment and segment + 1
    std::int32_t direction = 0; // +1 along the path's points, -1 against
    Vec3d segStart;             // in walking direction
    Vec3d segEnd;
    Vec3d segDir; // unit vector segStart -> segEnd
    Vec3d point;
    float startValue = 0.0f; // path value at segStart
    float endValue = 0.0f;   // path value at segEnd
    // Prepared by NextSegment for the step to the following segment.
    CKZRData* nextObject = nullptr;
    std::int32_t nextEntryJoint = 0;
    std::int32_t nextExitJoint = 0;
    std::int32_t nextPath = 0;
    std::int32_t nextSegment = 0;
    std::int32_t nextDirection = 0;
    std::uint8_t atEnd = 0; // the last move stopped at the end of the track
    Vec3d movedTo;          // point reached by the last move
    Vec3d previousPoint;    // point when the last move began
};

// Walks the position by a signed distance; returns the distance walked (less
// than |distance| when the track ends ahead). With stopAt (its object null
// on entry) the walk stops in front of the next point or crossing and
// stores it there.
double MoveTrackPosition(double distance, TrackPosition& pos, CKZRData** stopAt);
// The same place facing the other way.
void ReverseTrackPosition(TrackPosition& out, const TrackPosition& in);
