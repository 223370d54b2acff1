#pragma once
// CMotionPathRunBehaviour: a motion path while the viewer runs the layout.
// It moves one road vehicle, bell, camera or emitter along the sampled
// curve of its nodes: each sample gets the time at which the target passes
// it (from the motion time, or from the speed when no time is set) and the
// curve's direction there; every frame the target is placed between the
// two samples around the run's elapsed time and turned along the curve
// (unless its angle is fixed). A run starts by itself once the start time
// has passed, or by command 0x7000, a script or the end of another path;
// it ends by stopping, or by waiting and running again. The end of a run
// may trigger an ATS and start another path (only objects of those kinds).
// "start" and "stop" go to the path's script.
//
// Index
//   [SECTION] The path's record
//   [SECTION] Object operations
//   [SECTION] Runs
//   [SECTION] Placement
//   [SECTION] Settings
#include <cstdint>

#include "layout/objects/system/sys_motion_path.h"
#include "sim/base_behaviour.h"
#include "sim/motion_path_run_state.h"
#include "sim/typed_behaviour.h"

class CRunLineSink;

class CMotionPathRunBehaviour : public CTypedRunBehaviour<CKZRSYSMotionPath> {
public:
    static constexpr std::int32_t kStart = 0x7000;
    static constexpr std::int32_t kStop = 0x7001;
    static constexpr int kOutlineLines = 100;

    // [SECTION] The path's record
    // What the path keeps in the run of its layout, made when first asked
    // for; null when its layout is not running.
    static MotionPathRunState* Record(const CKZRSYSMotionPath& path);
    // The same, but only when the path has one.
    static MotionPathRunState* FindRecord(const CKZRSYSMotionPath& path);

    // [SECTION] Object operations
    void OnInit(CKZRSYSMotionPath& path) override;
    void OnRelease(CKZRSYSMotionPath& path) override;
    void OnFrame(CKZRSYSMotionPath& path, double time) override;
    bool OnCommand(CKZRSYSMotionPath& path, const ATSRunCommand& command, std::int32_t value) override;

    // [SECTION] Runs (now: the viewer clock in seconds)
    // Begins a run, or continues a paused one where it was paused.
    static void StartMotion(CKZRSYSMotionPath& path, double now);
    // Automatic start on, then StartMotion.
    static void Start(CKZRSYSMotionPath& path, double now);
    static void Pause(CKZRSYSMotionPath& path, double now);
    // Continues a paused run, or starts a waiting path's next run at once.
    static void Resume(CKZRSYSMotionPath& path, double now);
    // Stops where the target is and runs again after the wait time.
    static void Wait(CKZRSYSMotionPath& path, double now);
    static void Stop(CKZRSYSMotionPath& path);
    // Steps the run to the time: places the target, ends the run, starts
    // the next one after the wait.
    static void UpdateMotion(CKZRSYSMotionPath& path, double now);

    // [SECTION] Placement
    // The sample times and directions from the curve and the motion time.
    static void BuildPath(CKZRSYSMotionPath& path);
    // The target between sample k and k + 1 at the elapsed time e.
    static void PlaceAt(CKZRSYSMotionPath& path, int k, double e);
    static void ResetTargetPlacement(CKZRSYSMotionPath& path);
    // The target kept only when it is a road vehicle, bell, camera or
    // emitter; true when the path has a target afterwards.
    static bool SetTarget(CKZRSYSMotionPath& path, std::int32_t id);
    // SetTarget, then the path's current placement applied to it.
    static bool SetTargetId(CKZRSYSMotionPath& path, std::int32_t id);
    // The path's curve as green lines (at most 100), for the viewer's
    // outline of paths.
    static void DrawOutline(const CKZRSYSMotionPath& path, CRunLineSink& lines);

    // [SECTION] Settings (each puts the path back to waiting for its start
    // time with the automatic start on)
    // Refused (false) when the start time lies before the run's time now.
    static bool SetStartTime(CKZRSYSMotionPath& path, double now, double seconds);
    static void SetMotionTime(CKZRSYSMotionPath& path, double seconds);
    static void SetWaitTime(CKZRSYSMotionPath& path, double seconds);

private:
    static void EndRun(CKZRSYSMotionPath& path, double now);
    static void ApplyPlacement(CKZRSYSMotionPath& path);
};
