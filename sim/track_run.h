#pragma once
// Points, signals and turntables while the viewer runs the layout.
//
// A point switches between its routes (`routeSetting`: 0 straight, 1.. the
// diverging ones) unless a train stands on it. A signal shows a state in
// each of its four heads and remembers when each changed, so that blinking
// lamps go dark for half a second after a change. A turntable turns its
// bridge between stops at a fixed speed and carries the train standing
// wholly on it; the track walk only crosses it through the joints of the
// stop it stands at, never while it turns.
//
// Each sends its script events through the document's script event sink
// ("branch", "set", "start", "stop", "direct", "trainin", "trainout",
// "active", "view"); their event commands log one line each to the ATS log.
//
// A flexible rail bends its own copies of the part's models along its curve
// for the run.
//
// Index
//   [SECTION] Points
//   [SECTION] Signals
//   [SECTION] Turntables
//   [SECTION] Flexible rails
#include <cstdint>

#include "core/base/result.h"
#include "layout/objects/track/rail_flexible.h"
#include "layout/objects/track/rail_point.h"
#include "layout/objects/track/rail_signal.h"
#include "layout/objects/track/rail_turntable.h"
#include "sim/base_behaviour.h"
#include "sim/typed_behaviour.h"

class CKZRSYSTrain;
struct PartSignalAspect;
struct TrackPosition;

// "active" and "view" with {"focus": 1 or 0}, shared by the three kinds.
class CTrackRunBehaviour : public CBaseRunBehaviour {
public:
    void NotifyActive(CKZRData& object, bool active) override;
    void NotifyView(CKZRData& object, bool view) override;
};

// [SECTION] Points

class CPointRunBehaviour : public CTypedRunBehaviour<CKZRRailPoint, CTrackRunBehaviour> {
public:
    static constexpr std::int32_t kSetStraight = 0x4000;
    static constexpr std::int32_t kSetBranch1 = 0x4001;
    static constexpr std::int32_t kSetBranch2 = 0x4002;
    static constexpr std::int32_t kSwitchNext = 0x4010;

    // The branch the layout starts with; no train on the point.
    void OnInit(CKZRRailPoint& point) override;
    void OnRelease(CKZRRailPoint& point) override;
    void OnFrame(CKZRRailPoint& point, double time) override;
    bool OnCommand(CKZRRailPoint& point, const ATSRunCommand& command, std::int32_t value) override;

    // The next branch (after the highest comes 0) or the given one (one out
    // of range keeps the branch, and still sends "branch"). Refused without
    // an event while a train stands on the point.
    static void SetBranch(CKZRRailPoint& point, bool next, std::int32_t branch);
    // The first train of the document whose head track is the point or
    // whose car stands on it; null when none.
    static CKZRSYSTrain* TrainStandingOn(const CKZRRailPoint& point);
};

// [SECTION] Signals

class CSignalRunBehaviour : public CTypedRunBehaviour<CKZRRailSignal, CTrackRunBehaviour> {
public:
    static constexpr int kSlots = 4;
    static constexpr double kBlinkHalfPeriod = 0.5;

    void OnInit(CKZRRailSignal& signal) override;
    bool OnCommand(CKZRRailSignal& signal, const ATSRunCommand& command, std::int32_t value) override;

    // Slots outside 0..3 are ignored; a new state stamps the slot's time.
    static void SetSignalState(CKZRRailSignal& signal, int slot, std::int32_t state);
    // Whether a lamp entry of the part shows for the slot now. The main pass
    // draws the opaque entries (kind 2); the blended pass the others: steady
    // lamps (kind 1) always, blinking ones (3 and 4) in the odd half
    // seconds after the slot's change, none of them on a semaphore whose
    // lamps are switched off. A slot in state 0 shows nothing.
    static bool LampShown(const CKZRRailSignal& signal, int slot, const PartSignalAspect& entry, bool blendPass,
                          double now);
};

// [SECTION] Turntables

class CTurntableRunBehaviour : public CTypedRunBehaviour<CKZRRailTurntable, CTrackRunBehaviour> {
public:
    static constexpr std::int32_t kTurn = 0x8000;
    static constexpr float kTurningSpeed = 4.0f;

    void OnInit(CKZRRailTurntable& turntable) override;
    void OnRelease(CKZRRailTurntable& turntable) override;
    void OnFrame(CKZRRailTurntable& turntable, double time) override;
    bool OnCommand(CKZRRailTurntable& turntable, const ATSRunCommand& command, std::int32_t value) override;

    // True unless a carried train reaches beyond half the turntable's
    // length from its centre.
    static bool CanTurn(const CKZRRailTurntable& turntable);
    // Turns by a number of stops (a turn under way turns on from where it
    // is); 0 for done or nothing to do, E_FAIL when the turntable may not
    // turn or its part has no stop angle.
    static HRESULT MoveTurntable(CKZRRailTurntable& turntable, std::int32_t steps);
    // Jumps to a stop 0..H (H: half the stops) while standing; E_FAIL for a
    // stop outside that or when it may not turn.
    static HRESULT SetTurntablePos(CKZRRailTurntable& turntable, std::int32_t stop);
    static bool IsJointConnected(const CKZRRailTurntable& turntable, int joint);
    static std::int32_t GetStop(const CKZRRailTurntable& turntable);
    static std::int32_t GetTurnDirection(const CKZRRailTurntable& turntable);
    // Half the number of stops (0 without a usable stop angle).
    static std::int32_t HalfStops(const CKZRRailTurntable& turntable);
    // The row a train is seated on at a stop: the stop modulo 3E/2 when the
    // part has that row, otherwise the stop modulo H, and never past the
    // bridge row.
    static std::int32_t SeatRow(const CKZRRailTurntable& turntable, std::int32_t stop);
    // Puts the head position on the row so that it faces away from the
    // tail point; false (position unchanged) when the row has fewer than
    // two points or no segment holds the head point.
    static bool SeatOnRow(const CKZRData& rail, std::int32_t row, const Vec3d& head, const Vec3d& tail,
                          TrackPosition& position);

private:
    static void Attach(CKZRRailTurntable& turntable);
    static void UpdateBridge(CKZRRailTurntable& turntable);
    static void Release(CKZRRailTurntable& turntable, std::int32_t stop);
    static void Carry(CKZRRailTurntable& turntable, std::int32_t row);
};

// [SECTION] Flexible rails

class CFlexibleRunBehaviour : public CTypedRunBehaviour<CKZRRailFlexible> {
public:
    void OnInit(CKZRRailFlexible& rail) override;
    void OnRelease(CKZRRailFlexible& rail) override;
    // The part's models of slots 1 to 8, 10 and 11, each copied, ramped
    // when the part allows slopes and the ends differ in height, and bent
    // along the rail's curve (a slot without a model gets none).
    static void BuildBentModels(CKZRRailFlexible& rail);
};
