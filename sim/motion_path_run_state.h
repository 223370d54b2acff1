#pragma once
// What a motion path keeps while the viewer runs the layout: the target it
// moves and where that target stood, the timing settings taken from the
// saved parameters, the state of the run (stopped, moving, waiting to run
// again, waiting for the start time) and its pause, the time and direction
// of every sample of the curve, the placement computed last, and the ATS
// and motion path that follow the end of a run. The run holds it
// (CRunStates), fills it when the path starts and drops it when the run
// ends; the layout file never holds it.
#include <cstdint>
#include <utility>
#include <vector>

#include "core/math/geometry.h"

class CKZRData;
class CKZRSYSATS;
class CKZRSYSMotionPath;

struct MotionPathRunState {
    enum State : std::int32_t { kStopped = 0, kMoving = 1, kWaiting = 2, kWaitingForStart = 3 };

    CKZRData* target = nullptr;
    std::int32_t targetId = 0;
    // The target's placement at the start of the run (a camera's height
    // raised as the camera raises it).
    Vec3d savedPosition;
    float savedYaw = 0.0f;
    float savedPitch = 0.0f;
    // Objects the path moved this run and where they stood before, put back
    // at the run's end (by id).
    std::vector<std::pair<std::int32_t, Vec3d>> movedObjects;

    double timeBase = 0.0;  // viewer clock at the start of the run
    double startTime = 0.0; // s
    bool autoStart = false;
    double motionTime = 0.0; // s, one run
    std::int32_t endAction = 0;
    double waitTime = 0.0;    // s
    float offsetAngle = 0.0f; // degrees
    bool fixedAngle = false;
    bool switchAtStart = false;
    bool switchAtEnd = false;

    std::int32_t state = kStopped;
    double runStart = 0.0; // from the time base
    bool paused = false;
    double pausedElapsed = 0.0;
    bool waiting = false;

    double totalLength = 0.0;
    std::vector<double> times;     // per sample of the curve
    std::vector<Vec3d> directions; // per sample of the curve
    Vec3d position;                // layout coordinates
    Vec3d look;
    float yaw = 0.0f;
    float pitch = 0.0f;

    CKZRSYSATS* endATS = nullptr;
    CKZRSYSMotionPath* nextPath = nullptr;
    bool running = false;
};
