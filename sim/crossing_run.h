#pragma once
// Level crossings and bells while the viewer runs the layout.
//
// A crossing closes its gates when its status becomes 2 and opens them at
// 1: each element moves over its own time, and the first one to finish
// ends the movement of all of them ("close" or "open" goes to its script).
// While closed its two lamps blink in turn, its direction indicators show
// which side a train comes from, and it offers its looping alarm to the
// viewer's choice of the nearest sounds.
//
// A bell plays a sound once or in a loop, placed in 3D or plain (without a
// position), from a play command or by itself on the first frame of a run.
//
// Index
//   [SECTION] Level crossings
//   [SECTION] Bells
#include <cstdint>
#include <string>
#include <vector>

#include "layout/objects/structures/structure_crossing.h"
#include "layout/objects/system/sys_bell.h"
#include "sim/base_behaviour.h"
#include "sim/bell_run_state.h"
#include "sim/typed_behaviour.h"

struct PartCrossingElement;

// The wave-bank entry of a sound of the object's layout resources, through
// the layout's sound index: by id when it is not 0, else by name; null when
// there is none (or outside a run, when the index is empty).
const void* FindLayoutSound(const CKZRData& object, std::int32_t id, const std::u16string& name);

// [SECTION] Level crossings

class CCrossingRunBehaviour : public CTypedRunBehaviour<CKZRStructureCrossingQJ> {
public:
    static constexpr std::int32_t kOpenClose = 0x1000;
    static constexpr std::int32_t kDirectionDisplay = 0x1001;
    static constexpr std::int32_t kDirectionCounter0 = 0x1010;
    static constexpr std::int32_t kDirectionCounter1 = 0x1011;
    static constexpr double kBlinkHalfPeriod = 0.45;
    static constexpr double kMaxDuration = 900000.0;
    // Element kinds that move: turned about a pivot, or slid.
    static constexpr std::uint32_t kKindSwing = 1;
    static constexpr std::uint32_t kKindSlide = 1000;

    void OnInit(CKZRStructureCrossingQJ& crossing) override;
    void OnFrame(CKZRStructureCrossingQJ& crossing, double time) override;
    bool OnCommand(CKZRStructureCrossingQJ& crossing, const ATSRunCommand& command, std::int32_t value) override;

    // Status 0..2 (clamped). Closing from standing open or opening from
    // standing closed restarts the elements' times; a reversal half-way
    // keeps them, so each element turns back from where its time puts it.
    static void SetCrossingStatus(CKZRStructureCrossingQJ& crossing, std::int32_t status);
    // 0..3 (clamped); a change stamps the time.
    static void SetDirectionDisplay(CKZRStructureCrossingQJ& crossing, std::int32_t value);
    // Every element's duration: 0 gives back the part's, a negative value
    // changes nothing, others are kept within 900000 seconds.
    static void SetDurations(CKZRStructureCrossingQJ& crossing, double seconds);
    // The part's duration of an element, in seconds.
    static double DefaultDuration(const PartCrossingElement& element);
    // Element i's position at `now`, 1 open to 0 closed. The element that
    // reaches its end first ends the movement of all: the motion state and
    // status change and "close" or "open" is sent. Elements past the
    // crossing's 48 timed ones stand open.
    static double ElementPosition(CKZRStructureCrossingQJ& crossing, int element, double now);
    // Every element's position at `now` into the crossing's table.
    static void UpdateElements(CKZRStructureCrossingQJ& crossing, double now);
    // The crossing parts (by record number, 1..) the blended pass draws at
    // `now`: the lit lamp and the direction indicators, only while closed.
    static std::vector<std::uint32_t> ShownLampParts(const CKZRStructureCrossingQJ& crossing, double now);
    // The viewer's request to sound (with the voice priority); true when the
    // alarm plays or was started.
    static bool PlaySound(CKZRStructureCrossingQJ& crossing, std::int32_t priority, double now);
};

// Installed with the runtime: the document's crossing-group commands then
// move the gates.
void SetRunCrossingStatus(CKZRStructureCrossingQJ& crossing, std::int32_t status);

// [SECTION] Bells

class CBellRunBehaviour : public CTypedRunBehaviour<CKZRSYSBell> {
public:
    static constexpr std::int32_t kPlay = 0x5000;
    static constexpr std::int32_t kStop = 0x5001;
    static constexpr std::int32_t kPlayForward = 0x5002;
    static constexpr std::int32_t kStopForward = 0x5003;

    void OnInit(CKZRSYSBell& bell) override;
    void OnRelease(CKZRSYSBell& bell) override;
    void OnFrame(CKZRSYSBell& bell, double time) override;
    bool OnCommand(CKZRSYSBell& bell, const ATSRunCommand& command, std::int32_t value) override;

    // What the bell keeps in the run of its layout, made when first asked
    // for; null when its layout is not running.
    static BellRunState* Record(const CKZRSYSBell& bell);
    static BellRunState* FindRecord(const CKZRSYSBell& bell);

    static void Play(CKZRSYSBell& bell);
    static void Stop(CKZRSYSBell& bell);
    static bool PlaySound(CKZRSYSBell& bell, std::int32_t priority, double now);
};
