// Level crossings and bells while the viewer runs the layout.
//
// Index
//   [SECTION] Helpers
//   [SECTION] Level crossings
//   [SECTION] Crossing sound
//   [SECTION] Bells
#include "sim/crossing_run.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <span>

#include <fmt/format.h>

#include "layout/document/core/document.h"
#include "layout/objects/base/models/layout_resources.h"
#include "layout/objects/structures/structure_crossing.h"
#include "layout/objects/system/sys_bell.h"
#include "layout/parts/parts.h"
#include "sim/command_params.h"
#include "sim/run_states.h"
#include "sim/run_world.h"
#include "sim/sim_run.h"
#include "sim/status_operators.h"
#include "sim/viewer_sound.h"

namespace {

// [SECTION] Helpers

const Vec3d kFront{1.0, 0.0, 0.0};
// Positional voices started or moved in this file get the same fixed front and top vectors, so
// between two objects just the position, range and time differ.
const Vec3d kTop{0.0, 1.0, 0.0};
// Sounds are offered a little beyond their radius.
constexpr double kSoundMargin = 50.0;

// Passes the event on with no arguments. Without a document or a sink nothing is sent, and the
// caller's change of state stands all the same.
void Send(CKZRData& object, std::string_view event)
{
    CScriptEventSink* sink = object.document ? object.document->GetScriptEvents() : nullptr;
    if (sink)
        sink->SendEvent(object, event, {});
}

// The callers build `detail` before the call, so its text is formatted even when the command log
// is off; just the writing is skipped.
void Log(CKZRData& object, const ATSRunCommand& command, const char* message, const std::string& detail)
{
    const CommandScope context{object.document, &command, &object};
    if (CommandLogOn(context))
        WriteCommandLog(context, message, detail);
}

double Distance(const Vec3d& a, const Vec3d& b)
{
    const Vec3d d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// The eye of the running world's camera; false between runs.
bool CameraEye(const CKZRData& object, Vec3d& eye)
{
    // Both CameraEye and OfferSound go through the run's world. Outside a run the eye is left as
    // the caller had it, so callers must test the result before using it.
    CRunWorld* world = RunWorldOf(object);
    if (!world)
        return false;
    const double* e = world->RenderCamera().m_eye;
    eye = Vec3d{e[0], e[1], e[2]};
    return true;
}

void OfferSound(CKZRData& object, double distance)
{
    if (CRunWorld* world = RunWorldOf(object))
        world->AddSoundCandidate(&object, distance);
}

// The samples of a wave-bank entry the layout's sound index gave.
bool ResourceWave(const void* soundEntry, ParsedWave& out)
{
    // The cast relies on the pointer having come from the layout's sound index by way of
    // FindLayoutSound; a pointer to anything else would be misread here.
    const auto* entry = static_cast<const WaveEntry*>(soundEntry);
    if (!entry || !entry->data)
        return false;
    out.data = entry->data;
    out.dataSize = entry->dataSize;
    out.format = entry->format;
    return true;
}

// The part's own alarm, kept in the sound bank when its models were built.
bool PartWave(const CKZRData& object, ParsedWave& out)
{
    const CRunWorld* world = RunWorldOf(object);
    // Key 0 stands for no alarm. An object without a running world or without a part ends up there
    // too and skips the bank lookup.
    const std::int32_t key = world && object.part ? world->PartSoundKey(*object.part) : 0;
    const WaveEntry* entry = key != 0 ? GetViewerSound().bank.Find(key) : nullptr;
    if (!entry || !entry->data)
        return false;
    out.data = entry->data;
    out.dataSize = entry->dataSize;
    out.format = entry->format;
    return true;
}

// Starts a looping (or not) positional voice, or moves the one that plays.
bool PlayPositional(std::int32_t& handle, std::int32_t& playCount, const ParsedWave* wave, std::int32_t priority,
                    bool loop, double range, const Vec3d& position, double now)
{
    // The play count chooses the branch: at 0 a voice is started, otherwise the playing one is
    // moved. The owners' OnFrame sets the count back to 0 when the sound falls silent or out of
    // range, which is what allows a new start.
    ViewerSound& sound = GetViewerSound();
    if (playCount == 0) {
        if (!wave)
            return false;
        // A handle whose voice still plays blocks the start, so that one object does not take a
        // second voice.
        if (sound.channels.HasHandle(handle) && sound.channels.FindPlaying(handle) >= 0)
            return false;
        const int voice = sound.channels.Acquire(handle, priority);
        CSoundBuffer* buffer = voice >= 0 ? sound.engine.FindVoice(voice) : nullptr;
        // Nothing is loaded until there is both a buffer and a handle of at least 1. On failure
        // the count stays 0, so the next request tries again.
        if (!buffer || handle < 1)
            return false;
        buffer->SetWaveData(false, wave->data, wave->dataSize, wave->format);
        buffer->Play(loop, now, position, kFront, kTop);
        // The range is passed at the start and not on later moves, so a changed radius takes
        // effect with the next start.
        buffer->SetDistanceScaler(range);
        ++playCount;
        return true;
    }
    // When the voice has ended, the count is left as it is and false is returned. A sound that
    // does not loop is therefore not started again until its owner sets the count back to 0.
    const int voice = handle > 0 ? sound.channels.FindPlaying(handle) : -1;
    CSoundBuffer* buffer = voice >= 0 ? sound.engine.FindVoice(voice) : nullptr;
    if (!buffer)
        return false;
    buffer->Update3D(now, position, kFront, kTop);
    ++playCount;
    return true;
}

// Values outside the range go to the nearer end: a status of 6 becomes 2 and -1 becomes 0.
std::int32_t ClampStatus(std::int32_t s)
{
    return std::clamp<std::int32_t>(s, 0, 2);
}

} // namespace

const void* FindLayoutSound(const CKZRData& object, std::int32_t id, const std::u16string& name)
{
    // Null comes out both for an object without a document and for a document of another type;
    // either way there is no sound index to search.
    auto* document = dynamic_cast<CKZRDocument*>(object.document);
    if (!document)
        return nullptr;
    const ResourceIndex& sounds = document->LayoutSoundIndex();
    // An id other than 0 decides alone: when the index does not hold it, the name is not tried.
    if (id != 0)
        return sounds.FindDataById(id);
    if (!name.empty())
        return sounds.FindDataByName(name);
    return nullptr;
}

// [SECTION] Level crossings

void SetRunCrossingStatus(CKZRStructureCrossingQJ& crossing, std::int32_t status)
{
    CCrossingRunBehaviour::SetCrossingStatus(crossing, status);
}

double CCrossingRunBehaviour::DefaultDuration(const PartCrossingElement& element)
{
    // The part gives whole seconds.
    return static_cast<double>(element.timing);
}

void CCrossingRunBehaviour::OnInit(CKZRStructureCrossingQJ& c)
{
    CBaseRunBehaviour::ViewerInit(c);
    // The change times, durations and positions are reset before SetDurations fills in the part's
    // times. Slots past the part's elements keep a duration of 0, and position 1 means the gates
    // start open.
    std::fill(std::begin(c.elementChangeTimes), std::end(c.elementChangeTimes), 0.0);
    std::fill(std::begin(c.elementTimes), std::end(c.elementTimes), 0.0);
    std::fill(std::begin(c.elementPositions), std::end(c.elementPositions), 1.0);
    // 0 asks for each element's own time from the part.
    SetDurations(c, 0.0);
    c.statusChangeTime = 0.0;
    c.blinkInterval = kBlinkHalfPeriod;
    c.soundRange = c.soundRadius;
    c.soundId = c.soundResourceId;
    c.status = 0;
    c.directionDisplay = 0;
    c.directionChangeTime = 0.0;
    c.motionState = 0;
    c.soundHandle = -1;
    c.wave = nullptr;
    c.soundActive = false;
    c.soundName.clear();
    // OnFrame looks the wave up on the first frame after this, from the id and name set here, so a
    // change to either must come before that frame.
    c.waveLookedUp = false;
    c.playCount = 0;
    c.directionCounters[0] = c.directionCounters[1] = 0;
}

// Two values work together: `status` is what was asked for (0 not operated, 1 open, 2 closed) and
// changes at once, while `motionState` is where the gates are (0 open, 1 closing, 2 closed, 3
// opening). ElementPosition finishes a movement by taking 1 to 2 or 3 to 0.
void CCrossingRunBehaviour::SetCrossingStatus(CKZRStructureCrossingQJ& crossing, std::int32_t status)
{
    const std::int32_t s = ClampStatus(status);
    const std::int32_t d = crossing.status;
    const std::int32_t m = crossing.motionState;
    // A repeated request must change nothing, or a second close command during the movement would
    // stamp new times.
    if (s == d)
        return;
    const double now = ObjectRunTime(crossing);
    // The movement starts afresh from a standstill: closing from open, opening from closed, or the
    // first open request after status 0.
    const bool restart = (d == 0 && s == 1) || (m == 0 && s == 2) || (m == 2 && s == 1);
    if (restart)
        std::fill(std::begin(crossing.elementChangeTimes), std::end(crossing.elementChangeTimes), now);
    crossing.statusChangeTime = now;
    // During a movement a new request just swaps 1 and 3. A request for status 0 leaves the motion
    // state alone.
    if (m == 0 && s == 2)
        crossing.motionState = 1;
    else if (m == 2 && s == 1)
        crossing.motionState = 3;
    else if (m == 1 || m == 3)
        crossing.motionState = s == 1 ? 3 : s == 2 ? 1 : m;
    crossing.status = s;
    // From status 0 an open request puts the crossing at rest in the open state, so no gate moves
    // and no "open" is sent. This has to follow the choice above, which may have set 3.
    if (d == 0 && s == 1)
        crossing.motionState = 0;
}

void CCrossingRunBehaviour::SetDirectionDisplay(CKZRStructureCrossingQJ& crossing, std::int32_t value)
{
    // Clamping comes before the comparison, so asking for 4 while 3 is shown counts as no change
    // and does not restart the display's time.
    const std::int32_t v = std::clamp<std::int32_t>(value, 0, 3);
    if (v != crossing.directionDisplay)
        crossing.directionChangeTime = ObjectRunTime(crossing);
    crossing.directionDisplay = v;
}

void CCrossingRunBehaviour::SetDurations(CKZRStructureCrossingQJ& crossing, double seconds)
{
    // Written as a negated test so that a NaN is turned away along with negative values.
    if (!(seconds >= 0.0))
        return;
    // The part may have more elements than the crossing has slots, or there may be no part at all;
    // the smaller count keeps the writes inside the table.
    const std::size_t count = crossing.part
                                  ? std::min<std::size_t>(crossing.part->crossingElements.size(), kCrossingElementSlots)
                                  : 0;
    for (std::size_t i = 0; i < count; ++i)
        crossing.elementTimes[i] = seconds == 0.0 ? DefaultDuration(crossing.part->crossingElements[i])
                                                  : std::min(seconds, kMaxDuration);
}

// This is more than a query: the call that finds an element at its end also changes the crossing's
// state and sends the script event.
double CCrossingRunBehaviour::ElementPosition(CKZRStructureCrossingQJ& crossing, int element, double now)
{
    if (element < 0 || element >= kCrossingElementSlots)
        return 1.0;
    if (crossing.motionState == 0)
        return 1.0;
    if (crossing.motionState == 2)
        return 0.0;
    const double duration = crossing.elementTimes[element];
    // An element without a time (or a crossing never operated) is at its
    // end at once.
    double f = 1.0;
    // With a change at 100 s and a duration of 8 s, 102 s gives f = 0.25, so a closing element
    // stands at 0.75 and an opening one at 0.25. The clamp makes f exactly 1.0 once the time is
    // up, which the equality tests below depend on.
    if (crossing.status != 0 && duration > 0.0)
        f = std::clamp((now - crossing.elementChangeTimes[element]) / duration, 0.0, 1.0);
    if (crossing.motionState == 1) {
        const double p = 1.0 - f;
        if (p == 0.0) {
            // Setting the motion state here makes later calls return 0.0 early, so "close" is sent
            // once per movement, however many elements there are.
            crossing.motionState = 2;
            crossing.status = 2;
            Send(crossing, "close");
        }
        return p;
    }
    const double p = f;
    if (p == 1.0) {
        crossing.motionState = 0;
        crossing.status = 1;
        Send(crossing, "open");
    }
    return p;
}

void CCrossingRunBehaviour::UpdateElements(CKZRStructureCrossingQJ& crossing, double now)
{
    const std::size_t count = crossing.part
                                  ? std::min<std::size_t>(crossing.part->crossingElements.size(), kCrossingElementSlots)
                                  : 0;
    // Elements are taken in order. When element 2 ends the movement, elements 0 and 1 keep this
    // frame's positions from their own times and reach the end on the next frame.
    for (std::size_t i = 0; i < count; ++i)
        crossing.elementPositions[i] = ElementPosition(crossing, static_cast<int>(i), now);
}

std::vector<std::uint32_t> CCrossingRunBehaviour::ShownLampParts(const CKZRStructureCrossingQJ& crossing, double now)
{
    return crossing.GetShownLampParts(now);
}

bool CCrossingRunBehaviour::OnCommand(CKZRStructureCrossingQJ& c, const ATSRunCommand& command, std::int32_t value)
{
    switch (command.code) {
    case kOpenClose: {
        const std::int32_t before = c.status;
        // The command carries 0 for open and 1 for close, one less than the crossing's status;
        // larger values clamp to closed.
        SetCrossingStatus(c, value + 1);
        Log(c, command, "Crossing : opne/close", fmt::format("crossing status {} -> {}", before, c.status));
        return true;
    }
    case kDirectionDisplay: {
        const CommandScope context{c.document, &command, &c};
        // The display value is read from the command's first parameter, not from `value`.
        const std::int64_t param = GetParamInt(context, 0);
        const std::int32_t before = c.directionDisplay;
        // The 64-bit parameter is bounded before it is narrowed: 4294967297 would otherwise wrap
        // to 1, but here becomes 4 and then 3 in SetDirectionDisplay.
        SetDirectionDisplay(c, static_cast<std::int32_t>(std::clamp<std::int64_t>(param, -1, 4)));
        Log(c, command, "Crossing : display directional",
            fmt::format("directional disp {} -> {}", before, c.directionDisplay));
        return true;
    }
    case kDirectionCounter0:
    case kDirectionCounter1: {
        const int n = command.code == kDirectionCounter0 ? 0 : 1;
        std::int32_t& counter = c.directionCounters[n];
        const std::int32_t before = counter;
        // The count stays between 0 and INT32_MAX. A surplus decrease at 0 is dropped, so it does
        // not cancel a later increase.
        if (value != 0)
            counter = counter < INT32_MAX ? counter + 1 : counter;
        else
            counter = std::max(0, counter - 1);
        Log(c, command, n == 0 ? "Crossing : directional counter #0" : "Crossing : directional counter #1",
            fmt::format("directional counter {} -> {}", before, counter));
        return true;
    }
    default:
        return false;
    }
}

// [SECTION] Crossing sound

void CCrossingRunBehaviour::OnFrame(CKZRStructureCrossingQJ& c, double time)
{
    // Commands run first, so a close command taken in this frame already governs the gate
    // positions and the alarm below.
    c.ProcessCommands();
    // The gates move in the frame step, so that a crossing out of view (or a
    // run without a window) still closes and tells its script.
    UpdateElements(c, ObjectRunTime(c));
    // The flag is set whatever the search finds, so a missing sound is not searched for on every
    // frame.
    if (!c.waveLookedUp) {
        c.waveLookedUp = true;
        c.wave = FindLayoutSound(c, c.soundId, c.soundName);
    }
    // Status is 2 from the moment the close request is taken, so the alarm is offered while the
    // gates are still moving and ends as soon as opening is requested.
    if (c.status == 2) {
        c.soundActive = true;
        Vec3d eye;
        if (CameraEye(c, eye)) {
            const double d = Distance(eye, c.position);
            // A radius of 200 is offered up to a distance of 250. Returning here keeps the count
            // and handle, and with them the playing voice.
            if (d < c.soundRange + kSoundMargin) {
                OfferSound(c, d);
                return;
            }
        }
    }
    // Reached when the crossing is not closed, there is no camera or it is too far away. Clearing
    // both lets the next offer start the alarm anew.
    c.playCount = 0;
    c.soundHandle = 0;
}

bool CCrossingRunBehaviour::PlaySound(CKZRStructureCrossingQJ& crossing, std::int32_t priority, double now)
{
    // Set at the first closing and left set on opening; an open crossing stays quiet because
    // OnFrame does not offer it.
    if (!crossing.soundActive)
        return false;
    ParsedWave wave;
    // The layout's sound is preferred to the part's alarm. Once started, no wave is looked for,
    // because PlayPositional reads it just for the start.
    const bool haveWave = crossing.playCount != 0 || ResourceWave(crossing.wave, wave) || PartWave(crossing, wave);
    return PlayPositional(crossing.soundHandle, crossing.playCount, haveWave ? &wave : nullptr, priority, true,
                          crossing.soundRange, crossing.position, now);
}

// [SECTION] Bells

BellRunState* CBellRunBehaviour::Record(const CKZRSYSBell& bell)
{
    return RunRecordOf(bell);
}

BellRunState* CBellRunBehaviour::FindRecord(const CKZRSYSBell& bell)
{
    return FindRunRecordOf(bell);
}

void CBellRunBehaviour::OnInit(CKZRSYSBell& bell)
{
    CBaseRunBehaviour::ViewerInit(bell);
    // The bell's settings are copied into its run record, so a run can change them, as OnFrame
    // does with `autoStart`, without altering the bell in the layout.
    BellRunState& r = RunRecordOrBlank(bell);
    r = BellRunState{};
    r.sound3D = bell.sound3D != 0;
    r.loop = bell.loop != 0;
    r.autoStart = bell.autoStart != 0;
    r.audibleRadius = bell.audibleRadius;
    r.soundId = bell.soundResourceId;
    r.position = bell.position;
    r.running = true;
    r.soundHandle = -1;
}

void CBellRunBehaviour::OnRelease(CKZRSYSBell& bell)
{
    CBaseRunBehaviour::ViewerRelease(bell);
    // The record may be absent at this point, hence the pointer test.
    if (BellRunState* run = FindRecord(bell))
        run->running = false;
}

// Starts no sound itself: it marks the bell as playing, OnFrame then offers it while the camera is
// near, and PlaySound starts it when asked. Count 0 also lets a finished bell ring again.
void CBellRunBehaviour::Play(CKZRSYSBell& bell)
{
    BellRunState& r = RunRecordOrBlank(bell);
    r.playing = true;
    r.playCount = 0;
}

void CBellRunBehaviour::Stop(CKZRSYSBell& bell)
{
    BellRunState& r = RunRecordOrBlank(bell);
    ViewerSound& sound = GetViewerSound();
    // A plain looping sound has to be cut here since it would not end by itself; one that does not
    // loop is left to finish.
    if (!r.sound3D && r.soundHandle > 0 && r.loop && sound.channels.IsOneShotPlaying(r.soundHandle))
        sound.channels.StopOneShot(r.soundHandle);
    r.playing = false;
    r.soundHandle = 0;
}

void CBellRunBehaviour::OnFrame(CKZRSYSBell& bell, double time)
{
    BellRunState& r = RunRecordOrBlank(bell);
    // The automatic start sits with the once-per-run lookup and comes before the commands, so a
    // stop command in the first frame still wins.
    if (!r.waveLookedUp) {
        r.waveLookedUp = true;
        r.wave = FindLayoutSound(bell, r.soundId, r.soundName);
        // A bell starts by itself once per run.
        if (r.autoStart) {
            Play(bell);
            r.autoStart = false;
        }
    }
    bell.ProcessCommands();
    if (r.playing) {
        Vec3d eye;
        const bool haveEye = CameraEye(bell, eye);
        // Without a camera the distance is a mere filler; `near` is then false, so the bell is not
        // offered.
        const double d = haveEye ? Distance(eye, r.position) : 0.0;
        const bool near = haveEye && d < r.audibleRadius + kSoundMargin;
        if (r.sound3D) {
            if (near) {
                OfferSound(bell, d);
                return;
            }
        } else {
            ViewerSound& sound = GetViewerSound();
            if (near) {
                // A plain sound has no position, so it is offered at a fixed distance of 1.0;
                // where the camera stands within the radius does not affect its rank.
                OfferSound(bell, 1.0);
                // Just the handle is cleared when the sound ends. The count stays, so PlaySound
                // does not ring the bell again while the camera remains near.
                if (r.soundHandle > 0 && !sound.channels.IsOneShotPlaying(r.soundHandle))
                    r.soundHandle = 0;
                return;
            }
            // A plain sound does not fade with distance, so it is stopped when the camera leaves
            // the radius and margin.
            if (r.soundHandle > 0 && sound.channels.IsOneShotPlaying(r.soundHandle))
                sound.channels.StopOneShot(r.soundHandle);
        }
    }
    // `playing` is untouched here, so a bell that fell silent by distance starts from the
    // beginning when the camera comes back.
    r.playCount = 0;
    r.soundHandle = 0;
}

bool CBellRunBehaviour::PlaySound(CKZRSYSBell& bell, std::int32_t priority, double now)
{
    BellRunState& r = RunRecordOrBlank(bell);
    if (!r.playing)
        return false;
    ParsedWave wave;
    const bool haveWave = ResourceWave(r.wave, wave);
    if (!r.sound3D) {
        // A plain sound starts when it has a wave, no live handle and a count of 0; that makes it
        // one start per Play or per approach.
        if (!haveWave || r.soundHandle > 0 || r.playCount != 0)
            return false;
        const std::int32_t handle = GetViewerSound().channels.PlayOneShot(false, wave.data, wave.dataSize, r.loop,
                                                                          wave.format);
        // A failed start leaves the count at 0, so the next request tries again.
        if (handle < 1)
            return false;
        r.soundHandle = handle;
        ++r.playCount;
        return true;
    }
    // After the start the blank `wave` merely stands in for the missing one, as PlayPositional
    // does not read it when moving a voice.
    return PlayPositional(r.soundHandle, r.playCount, haveWave || r.playCount != 0 ? &wave : nullptr, priority, r.loop,
                          r.audibleRadius, r.position, now);
}

bool CBellRunBehaviour::OnCommand(CKZRSYSBell& bell, const ATSRunCommand& command, std::int32_t value)
{
    // The two play codes act alike, as do the two stop codes; any other code is reported as not
    // handled.
    switch (command.code) {
    case kPlay:
    case kPlayForward:
        Play(bell);
        Log(bell, command, "Bell : play", "");
        return true;
    case kStop:
    case kStopForward:
        Stop(bell);
        Log(bell, command, "Bell : stop", "");
        return true;
    default:
        return false;
    }
}
