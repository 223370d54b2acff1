#pragma once
// CATSRunBehaviour: an ATS point while the viewer runs the layout. At the
// start it turns its commands and status slots into run-time records and
// tokens and lays its detection line across the track; every frame a
// classic ATS is asked by the viewer whether a train's bogie passes it, a
// program ATS by the trains whose bogies cross it. A trigger that carries a
// train holds that train until it has left, and passes only when the status
// filters, the speed filter and the train filter let it; then a classic ATS
// posts its commands to their targets and applies its two status
// operations, while a program ATS starts a program run (ats_executor.h).
// Every trigger ends with the script event "catch".
//
// What an ATS keeps while it runs is its record in the run (ATSRunState).
// The steps the viewer and the trains take every frame are given it by the
// caller, who holds it beside the ATS; the forms without it find it in the
// run of the ATS's layout, and outside a run work on a blank record that
// lasts for the call.
//
// Index
//   [SECTION] Object operations
//   [SECTION] Detection
//   [SECTION] Trigger
//   [SECTION] Filters and status operations
#include <cstdint>
#include <span>
#include <string_view>

#include "layout/objects/system/sys_ats.h"
#include "sim/ats_run_state.h"
#include "sim/base_behaviour.h"
#include "sim/typed_behaviour.h"

class CKZRSYSTrain;
class CRunLineSink;
struct ATSStatusArithmetic;
struct ATSStatusOperationCall;
struct TrainRunState;

// One status operation of an ATS's operation slots: its forward code (the
// reverse form adds 0x80), whether it has a reverse form, and its handler.
struct ATSStatusOperation {
    std::int32_t code;
    bool hasReverse;
    void (*apply)(ATSStatusOperationCall& call, const ATSStatusOperation& row);
    const ATSStatusArithmetic* arithmetic; // the arithmetic rows' operator, else null
};

class CATSRunBehaviour : public CTypedRunBehaviour<CKZRSYSATS> {
public:
    static constexpr double kProgramHalfLength = 30.0;
    static constexpr double kProbeLength = 7.0;
    static constexpr double kHeightReach = 16.0;
    static constexpr double kPlanReachSquared = 1024.0;

    // The ATS's record in the run of its layout, made on first ask; null
    // when the layout is not running. FindRecord: only once made.
    static ATSRunState* Record(const CKZRSYSATS& ats);
    static ATSRunState* FindRecord(const CKZRSYSATS& ats);

    // [SECTION] Object operations
    void OnInit(CKZRSYSATS& ats) override;
    void OnRelease(CKZRSYSATS& ats) override;
    // A program ATS steps its runs; a classic one does nothing.
    void OnFrame(CKZRSYSATS& ats, double time) override;
    // The same step with the ATS's record at hand.
    static void Frame(CKZRSYSATS& ats, ATSRunState& run, double time);

    // [SECTION] Detection
    // Classic detection of one train by its front and rear bogies. The
    // caller holds both records where it can (the detection runs for every
    // train at every classic ATS each frame); the short form finds them.
    static bool DetectTrain(CKZRSYSATS& ats, ATSRunState& run, CKZRSYSTrain& train, TrainRunState& trainRun,
                            bool& forward, bool& frontBogie);
    static bool DetectTrain(CKZRSYSATS& ats, CKZRSYSTrain& train, bool& forward, bool& frontBogie);
    // Program ATS: whether the train's front or rear bogie crossed the line
    // since the frame began.
    static bool DetectCrossing(CKZRSYSATS& ats, ATSRunState& run, CKZRSYSTrain& train, bool& forward, bool& frontBogie);
    static bool DetectCrossing(CKZRSYSATS& ats, CKZRSYSTrain& train, bool& forward, bool& frontBogie);
    // The move a→b crosses the line in the plan, halfway within ±tolerance
    // of the ATS height.
    static bool CrossesSegment(const ATSRunState& run, const Vec3d& a, const Vec3d& b, double tolerance);
    static bool CrossesSegment(const CKZRSYSATS& ats, const Vec3d& a, const Vec3d& b, double tolerance);
    static void BeginFrame(ATSRunState& run);
    static void BeginFrame(CKZRSYSATS& ats);
    // The test run's marker: red, green and blue axes 60 long through the
    // ATS raised by 7, and a green cube of edge 30 around that point.
    static void DrawMarker(const CKZRSYSATS& ats, CRunLineSink& lines);
    static void EndFrame(const CKZRSYSATS& ats, ATSRunState& run);
    static void EndFrame(CKZRSYSATS& ats);

    // [SECTION] Trigger
    // False when refused, and when the commands ran but no script takes
    // events; true when "catch" was sent.
    static bool Exec(CKZRSYSATS& ats, ATSRunState& run, CKZRSYSTrain* train, bool forward, bool frontBogie);
    static bool Exec(CKZRSYSATS& ats, CKZRSYSTrain* train, bool forward, bool frontBogie);
    // A new program run for the trigger (value 1 forward, 0 reverse).
    static void StartProgramRun(CKZRSYSATS& ats, ATSRunState& run, std::int32_t value, CKZRSYSTrain* train);

    // [SECTION] Filters and status operations
    // Slot 0 (common status) or, with trainSlot, slot 2 (the detected
    // train's status) for the rest of the run; the layout keeps its own.
    static void SetFilterTokens(CKZRSYSATS& ats, bool trainSlot, std::int32_t code, std::u16string_view name,
                                std::u16string_view parameter);
    static void SetTrainFilter(CKZRSYSATS& ats, std::uint32_t word);
    static void ClearTrainFilter(CKZRSYSATS& ats) { SetTrainFilter(ats, 0); }
    // Slot 0 or 2 against the trigger.
    static bool TestFilter(CKZRSYSATS& ats, const ATSRunState& run, int slot, CKZRSYSTrain* train, bool forward);
    static bool TestFilter(CKZRSYSATS& ats, int slot, CKZRSYSTrain* train, bool forward);
    // Slot 1 or 3 for the trigger.
    static void ApplyStatusOperation(CKZRSYSATS& ats, const ATSRunState& run, int slot, CKZRSYSTrain* train,
                                     bool forward);
    static void ApplyStatusOperation(CKZRSYSATS& ats, int slot, CKZRSYSTrain* train, bool forward);
    // Every status operation in ascending code order, each code once; the
    // row of a forward code, or null.
    static std::span<const ATSStatusOperation> StatusOperationTable();
    static const ATSStatusOperation* FindStatusOperation(std::int32_t code);

private:
    static void Dispatch(CKZRSYSATS& ats, ATSRunState& run, CKZRSYSTrain* train, bool forward);
};
