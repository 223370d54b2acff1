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
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/math/geometry.h"
#include "layout/objects/system/sys_ats.h"
#include "sim/ats_run_state.h"
#include "sim/base_behaviour.h"
#include "sim/typed_behaviour.h"

class CKZRSYSTrain;
class CRunLineSink;
struct ATSStatusArithmetic;
struct ATSStatusOperationCall;
struct TrainRunState;

// A train as the classic ATS see it in one frame's detection, gathered once
// for them all (CATSRunBehaviour::ViewTrain): every ATS reads the first
// cache line, the rest only when a watched bogie is near it. A view stands
// for the train as it was when gathered: whatever moves, turns or re-forms
// the train afterwards needs a new one.
struct alignas(64) ATSTrainView {
    Vec3d front; // the first car's front bogie
    Vec3d rear;  // the last car's rear bogie
    std::int32_t id = 0;
    bool hasCars = false;
    // Whether a bogie moved further since the frame began than a probe
    // reaches: then the way it came counts too.
    bool movedFar = false;

    Vec3d frontStart, rearStart; // the two bogies as the frame began
    Vec3d frontMotion;           // from the first car's position to the front bogie
    Vec3d rearMotion;            // from the rear bogie to the last car's position
    CKZRSYSTrain* train = nullptr;
    TrainRunState* record = nullptr; // null for a train the run keeps no record of
};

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
    // caller holds both records where it can; the short form finds them.
    static bool DetectTrain(CKZRSYSATS& ats, ATSRunState& run, CKZRSYSTrain& train, TrainRunState& trainRun,
                            bool& forward, bool& frontBogie);
    static bool DetectTrain(CKZRSYSATS& ats, CKZRSYSTrain& train, bool& forward, bool& frontBogie);
    // Every classic ATS looks at every train each frame: what it reads of a
    // train is gathered once (the record: the frame's start, null for none)
    // and each ATS walks the views. DetectNext detects the trains from
    // `from` on as DetectTrain does, one after the other, and stops at the
    // first it detects: its index, or the count when none. A trigger fired
    // before the walk goes on may have moved any train: gather again.
    static ATSTrainView ViewTrain(CKZRSYSTrain& train, TrainRunState* trainRun);
    static std::size_t DetectNext(ATSRunState& run, std::span<const ATSTrainView> trains, std::size_t from,
                                  bool& forward, bool& frontBogie);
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
