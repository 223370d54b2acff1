#pragma once
// What a ground camera keeps while the viewer runs the layout: its place
// (raised above the object), its angles, the trace settings and train
// filter copied from the editor's, its input and tracing switches, the
// train it announced last, and the filter values the filter commands
// switch to. The run holds it (CRunStates) and fills it when the camera
// starts; the layout file never holds it.
#include <cstdint>
#include <string>

#include "core/math/geometry.h"

class CKZRSYSTrain;

struct CameraRunState {
    static constexpr double kHeight = 50.0;
    static constexpr double kMinimumRange = 10.0;
    static constexpr double kPitchLimit = 80.0;

    bool running = false;
    float fieldOfView = 45.0f;
    Vec3d position;
    double yaw = 0.0;   // degrees, 0..360
    double pitch = 0.0; // degrees, -80..80
    double traceRange = kMinimumRange;
    double traceRangeSquared = kMinimumRange * kMinimumRange;
    bool trace = false;
    bool tail = false;
    bool stoppedTrains = false;
    bool returnToPrevious = false;
    bool noPanning = false;
    bool switchOnApproach = false;

    std::int32_t filterMode = 0; // 0 all, 1 train number, 2 train type, 3 train id
    std::int32_t filterId = 0;
    std::int32_t filterType = 0;
    std::u16string filterNumber; // at most 23 units
    std::string filterNumberUtf8;

    std::uint8_t offsetInput = 1;
    std::uint8_t tracing = 1;
    CKZRSYSTrain* announced = nullptr;

    // What the number, type and id filter commands install.
    std::u16string commandNumber;
    std::int32_t commandType = 0;
    std::int32_t commandId = 0;
};
