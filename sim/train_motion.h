#pragma once
// CTrainMotion: a train's run. At the start it takes its formation values
// and settings (maximum speed, acceleration values, gauge, start options,
// automatic start); every frame it steps its motion: a wait on a status
// value, a timed change of the speed factor, an automatic speed change (and
// one armed for later), the speed limits and cruise control set the factor;
// the head walks along the track by the distance the factor gives; the
// program ATS under the train's front and rear bogies are handed to the
// world's pending triggers, nearest first. Its end puts the train back
// where it stood. The train's resources, kept in the layout as records, are
// read into a list for the run. The train's behaviour (train_behaviour.h)
// calls it, and so do its keys, its commands and the scripts.
//
// Events go to the document's script event sink: "halt", "start", "stop",
// "autospeed", "active". Time is the document's viewer clock in seconds.
//
// Index
//   [SECTION] Start and end of the run
//   [SECTION] Train operations
//   [SECTION] Steps of the motion update
//   [SECTION] Contact, coupling, splitting and turning (train_contact.cpp)

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "layout/objects/trains/train.h"
#include "sim/base_behaviour.h"
#include "sim/train_run_state.h"

class CVirtualData;

// The running trains' ends and speed factors side by side, gathered once
// for a collision step (the look-ahead of every train reads all of them);
// a train's row is read again when a step halts or couples it.
struct TrainContactTable {
    std::vector<CKZRSYSTrain*> trains;
    std::vector<Vec3d> fronts;
    std::vector<Vec3d> rears;
    std::vector<double> factors;
    std::vector<std::uint8_t> runs; // has cars and stands on a rail
    void Gather(const std::vector<CKZRSYSTrain*>& list);
    void Refresh(const CKZRSYSTrain& train);
};

class CTrainMotion {
public:
    static constexpr double kMaxSpeedLimit = 2000.0;
    static constexpr double kProbeDistance = 5.0;
    static constexpr double kForwardStep = 14.0;
    static constexpr double kWaitRestartFactor = 0.25;
    static constexpr double kWaitBrakeDistance = 200.0;
    static constexpr int kMinNotches = 2;
    static constexpr int kMaxNotches = 16;

    // [SECTION] Start and end of the run
    // The train's run values from its formation and settings, its notch
    // table and camera modes, its automatic departure armed, its cars
    // started.
    static void StartRun(CKZRSYSTrain& train);
    // The cars' turns and the train's place back as they were.
    static void EndRun(CKZRSYSTrain& train);
    // The train becomes the operated one, or stops being it: its key edges
    // start afresh, and "active" is sent.
    static void NotifyActive(CKZRSYSTrain& train, bool active);

    // [SECTION] Train operations
    static void BeginFrame(CKZRSYSTrain& train);
    static void UpdateMotion(CKZRSYSTrain& train);
    // Factor 0, notch 0, automatic and timed changes off; a status other
    // than 0 sends "halt" with it.
    static void Halt(CKZRSYSTrain& train, std::int32_t status);
    static void AutoSpeed(CKZRSYSTrain& train, double target, double distance, bool timeMode);
    static void ArmDelayedAutoSpeed(CKZRSYSTrain& train, double delay, double target, double distance, bool turnFirst);
    static void SetTimerVoltage(CKZRSYSTrain& train, double target, double seconds);
    // The maximum speed, with the notch speeds that follow it.
    static void SetMaxSpeed(CKZRSYSTrain& train, double kmh);
    // The speed each power notch pulls up to and where it stops pulling,
    // from the notch count and the maximum speed.
    static void BuildNotchTable(CKZRSYSTrain& train);
    static void SetAutoSpeedMin(CKZRSYSTrain& train, double factor);
    static void SetAutoSpeedMax(CKZRSYSTrain& train, double factor);
    static void ResetAutoSpeedMin(CKZRSYSTrain& train);
    static void ResetAutoSpeedMax(CKZRSYSTrain& train);
    static void StartCruiseControl(CKZRSYSTrain& train, double targetKmh, double search, double stop, double baseTime);
    static void StopCruiseControl(CKZRSYSTrain& train);
    // E_FAIL unless the value exists and holds a 64-bit integer.
    static HRESULT WaitForStatus(CKZRSYSTrain& train, const CVirtualData* value, bool useDataStatus);
    static bool ListupForward(CKZRSYSTrain& train, double distance, std::vector<TrainForwardEntry>& list);
    static void SetDummyMode(CKZRSYSTrain& train, bool on);
    static bool IsDrivable(const CKZRSYSTrain& train);
    static bool OccupiesRail(const CKZRSYSTrain& train, const CKZRData* rail);
    // The kind of the train's resource of that id or name (UTF-8), from the
    // list indexed at the start of the run; -1 for none.
    static std::int32_t GetResourceType(const CKZRSYSTrain& train, std::int32_t resourceId);
    static std::int32_t GetResourceType(const CKZRSYSTrain& train, std::string_view nameUtf8);
    // Hands each car the factor (flag 1) and runs its per-frame update: the
    // one update a car gets in a frame (the viewer's car step).
    static void UpdateCars(CKZRSYSTrain& train);

    // [SECTION] Steps of the motion update (in this order)
    static void UpdateWait(CKZRSYSTrain& train, double now);
    static void UpdateTimedChange(CKZRSYSTrain& train, double now);
    static void UpdateAutoSpeed(CKZRSYSTrain& train, double now);
    static void UpdateDelayedAutoSpeed(CKZRSYSTrain& train, double now);
    static void ApplySpeedLimits(CKZRSYSTrain& train, double now);
    static void UpdateCruiseControl(CKZRSYSTrain& train, double now);
    static void Step(CKZRSYSTrain& train, double now);
    static void PickUpATS(CKZRSYSTrain& train);

    // [SECTION] Contact, coupling, splitting and turning (train_contact.cpp)
    static constexpr int kMaxCoupledCars = 40;
    static constexpr double kContactReach = 7.0;
    static constexpr double kProbeFactorGap = 0.25;
    // The look-ahead of a running train. Result 1: stop (null returned);
    // 2 or 3 with the train met: couple front to front (2) or front to
    // rear (3); 0: nothing ahead.
    static CKZRSYSTrain* CheckCollision(CKZRSYSTrain& train, int& result);
    // The same against a collision step's table of the running trains.
    static CKZRSYSTrain* CheckCollision(CKZRSYSTrain& train, int& result, const TrainContactTable& table);
    // The moving train's cars join the other train, which remains; E_FAIL
    // (nothing changed) above 40 cars in all.
    static HRESULT Couple(CKZRSYSTrain& moving, CKZRSYSTrain& other, bool frontToFront);
    // Cars after the first `keep` leave as a new running train, turned to
    // face away; null (nothing changed) for a count outside 1..cars - 1 or
    // outside a run.
    static CKZRSYSTrain* SplitTrain(CKZRSYSTrain& train, int keep);
    // Head at the other end, car order reversed ("halt" 5).
    static void Turn(CKZRSYSTrain& train);
    static void TurnAndNotify(CKZRSYSTrain& train);
    static void SetFrontRunning(CKZRSYSTrain& train, bool front);
    static void ReverseFormation(CKZRSYSTrain& train);
    // The start options of the formation: reversed car order, or turned.
    static void ApplyStartOptions(CKZRSYSTrain& train);
    // The split-off name: the name before its first '@' (at most 40
    // characters, cut between characters), '@' and the number.
    static std::u16string SplitName(const std::u16string& name, std::int32_t number);
    // Turning flips cars, and coupling and splitting move them between
    // trains: each car's turn at the start of the run is noted and put back
    // at its end.
    static void RememberCarTurns(const CKZRSYSTrain& train);
    static void RestoreCarTurns();
};

// The trains the run moves: the world's running trains while a world runs,
// else every train of the document with cars standing on the track.
void CollectRunningTrains(const CKZRSYSTrain& asking, std::vector<CKZRSYSTrain*>& out);
