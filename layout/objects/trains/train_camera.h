#pragma once
// CViewTrainCamera: one way of looking at a running train (a camera mode):
// from the cab at either end, from above, from the side, from the track
// side, from inside a car, or the viewer's free global camera. A mode is
// made from a TrainCameraDefinition (the built-in table or a script's own)
// and carries its offset controller, which the user moves around the
// mode's set eye and target.
#include <cstdint>
#include <string>

#include "core/math/geometry.h"
#include "layout/objects/base/run/camera_offset.h"

struct TrainCameraDefinition {
    // Kinds: the viewer's global camera, riding on the car (turns and leans
    // with it), following the car (turns with it, stays upright).
    enum Kind : std::int32_t { kGlobal = 0, kAttached = 1, kFollowing = 2 };
    // Anchors: the cab eye of the front or the last car, the front car, the
    // front car's first or the last car's second camera point.
    enum Anchor : std::int32_t { kFrontCab = 0, kRearCab = 1, kFrontCar = 2, kFrontPoint = 3, kRearPoint = 4 };

    std::int32_t id = 0; // 0: the mode gets a new id
    std::int32_t nameIndex = 0;
    const char* tag = nullptr; // null: "tag-user"
    std::int32_t kind = kAttached;
    std::int32_t anchor = kFrontCab;
    std::int32_t offsetMode = 0;
    bool viewerFlag = false;
    bool offsetFlag = false;
    Vec3d eye;
    Vec3d target;
    float fov = 45.0f;
};

class CViewTrainCamera {
public:
    std::int32_t id = 0;
    TrainCameraDefinition definition; // its tag points at `tag` below
    CCameraOffset offset;
    float fieldOfView = 45.0f;
    Vec3d up{0.0, 1.0, 0.0};
    std::u16string name;
    std::string tag;
    bool enabled = true;
};
