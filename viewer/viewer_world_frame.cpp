// One frame of a running layout: the world step in its fixed order of
// kinds, train contacts, ATS firing, active-train cycling, mouse routing,
// automatic cameras and the choice of sounds.
//
// Index
//   [SECTION] Frame
//   [SECTION] World step
//   [SECTION] Active train
//   [SECTION] Automatic cameras
//   [SECTION] Sounds
//   [SECTION] Mouse
#include <algorithm>

#include <imgui.h>
#include <imgui_internal.h>

#include "core/app/app_base.h"
#include "layout/document/core/document.h"
#include "layout/objects/structures/structure_billboard.h"
#include "layout/objects/structures/structure_car.h"
#include "layout/objects/structures/structure_crossing.h"
#include "layout/objects/system/sys_ats.h"
#include "layout/objects/system/sys_bell.h"
#include "layout/objects/system/sys_camera.h"
#include "layout/objects/system/sys_emitter.h"
#include "layout/objects/system/sys_motion_path.h"
#include "layout/objects/track/rail_point.h"
#include "layout/objects/track/rail_signal.h"
#include "layout/objects/track/rail_turntable.h"
#include "layout/objects/trains/train.h"
#include "sim/camera_run.h"
#include "sim/view_emitter_grid.h"
#include "sim/view_runtime.h"
#include "sim/viewer_sound.h"
#include "viewer/run_overlays.h"
#include "viewer/script_sprite.h"
#include "viewer/viewer_panel.h"
#include "viewer/viewer_world.h"

namespace {

// Key codes index input.keys. The button number doubles as the owner value in m_mouseOwner, where
// 0 means that no button owns the mouse, so a button number must never be 0.
constexpr int kKeyShift = 16;
constexpr int kKeyF6 = 117;
constexpr int kLeftButton = 1;
// The best camera distance before any camera is measured.
constexpr double kNoCameraDistance = 9999800320.0;

// Cycling is edge-triggered for the whole program: holding F6 (or START)
// cycles once, and the two inputs latch on their own.
bool g_f6Latch = false;
bool g_padStartLatch = false;

// Stays squared to spare the square root, so whatever it is compared with must be squared too,
// including the camera ranges and kNoCameraDistance.
double DistanceSquared(const Vec3d& a, const Vec3d& b)
{
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Stable exchange sort by ascending distance: equal distances keep their
// order.
template <class T, class Distance>
void StableSortByDistance(T* items, int count, Distance distance)
{
    // Before each pass the first i items are already in order, and item i moves down until its
    // neighbour is not farther. The strict comparison keeps ties in place: 5, 3a, 3b becomes 3a,
    // 3b, 5. A count of 0 or 1 does nothing.
    for (int i = 1; i < count; ++i)
        for (int j = i; j > 0 && distance(items[j]) < distance(items[j - 1]); --j)
            std::swap(items[j], items[j - 1]);
}

} // namespace

// [SECTION] Frame

void CViewerWorld::ViewerFrame(const ViewerFrameInput& input)
{
    CAppBase* app = CAppBase::Get();
    CViewRuntime& runtime = GetViewRuntime();
    app->StepClock();
    // The scripts fill the sprites' quads anew every frame.
    CKZRSprite::ClearAll(m_document.SpriteListHead());
    // ClearUsed here pairs with StopUnused at the end of the frame, so the calls that keep a sound
    // going belong between the two.
    ViewerSound& sound = GetViewerSound();
    sound.channels.ClearUsed();
    m_triggers.clear();
    for (const RunningATS& ats : m_ats)
        runtime.ATSBeginFrame(*ats.ats, ats.record);
    for (CKZRSYSTrain* train : TrainWalk())
        runtime.TrainBeginFrame(*train);

    // When the camera control takes a focus key, neither cycling input is read and both latches
    // keep their value until a later frame.
    if (!m_cameraControl.ProcessFocusKeys()) {
        if (input.keys[kKeyF6]) {
            if (!g_f6Latch) {
                g_f6Latch = true;
                CycleActiveTrain(!input.keys[kKeyShift]);
            }
        } else {
            g_f6Latch = false;
        }
        if (input.padStart) {
            if (!g_padStartLatch) {
                g_padStartLatch = true;
                CycleActiveTrain(true);
            }
        } else {
            g_padStartLatch = false;
        }
    }

    // The world moves before the cameras and the mouse are handled, so both work with this frame's
    // positions.
    UpdateWorld();

    const CAppSettings& settings = app->Settings();
    CameraFrameInput camera;
    camera.time = app->GetSystemTime();
    camera.mouseCaptured = input.imguiWantsMouse;
    camera.leftDown = input.leftDown;
    camera.cursorX = input.mouseX;
    camera.cursorY = input.mouseY;
    camera.wheel = input.mouseWheel;
    camera.keyAlt = input.keyAlt;
    camera.keyCtrl = input.keyCtrl;
    camera.keyShift = input.keyShift;
    camera.flickSensitivity = settings.viewFlick;
    camera.keySensitivity = settings.viewDrag;
    camera.keyHorizontal = settings.viewKeyHorizontal;
    SetCameraFrameInput(camera);

    // While ImGui wants the mouse, m_mousePressed is left alone. A button let go over a panel
    // therefore still reaches MouseRelease, on the first frame in which ImGui no longer wants the
    // mouse.
    if (input.imguiWantsMouse) {
        m_cameraControl.UpdateCamera();
    } else {
        bool taken = false;
        if (input.leftDown) {
            // m_mousePressed turns the button's level into events: down, down, up over three
            // frames gives MousePress, MouseHold, MouseRelease.
            if (m_mousePressed) {
                taken = MouseHold(kLeftButton, input.mouseX, input.mouseY);
            } else {
                m_mousePressed = true;
                taken = MousePress(kLeftButton, input.mouseX, input.mouseY);
            }
        } else if (m_mousePressed) {
            m_mousePressed = false;
            taken = MouseRelease(kLeftButton, input.mouseX, input.mouseY);
        }
        // A mouse event that an overlay took withholds the camera update for this frame, so one
        // drag does not act on both.
        if (!taken)
            m_cameraControl.UpdateCamera();
    }

    // Automatic cameras may change the view, so they run before the render camera is computed. The
    // train sounds and the listener below read that render camera and must follow it.
    UpdateAutoCameras();
    m_cameraControl.UpdateRenderCamera(m_renderCamera);
    if (m_emitterGrid)
        m_emitterGrid->FrameUpdate();
    for (CKZRSYSTrain* train : TrainWalk())
        runtime.UpdateCars(*train);
    UpdateTrainSounds();

    const Vec3d eye{m_renderCamera.m_eye[0], m_renderCamera.m_eye[1], m_renderCamera.m_eye[2]};
    const Vec3d target{m_renderCamera.m_target[0], m_renderCamera.m_target[1], m_renderCamera.m_target[2]};
    sound.UpdateListener(app->GetSystemTime(), eye, target);
    // The eye counts as below ground when the land at its x and z is higher than it. The reverb is
    // switched only when this state changes, not on each frame.
    const bool below = m_document.GetLandHeight(eye.x, eye.z) > eye.y;
    if (below != m_cameraBelowGround) {
        const int preset = below ? kReverbBelowGround : kReverbAboveGround;
        sound.engine.SetReverbPreset(preset);
        runtime.SelectReverb(preset);
        m_cameraBelowGround = below;
    }
    PlayNearestSounds();
    // Runs without a window have no ImGui frame to draw into.
    if (ImGui::GetCurrentContext() && ImGui::GetCurrentContext()->WithinFrameScope) {
        if (m_runOverlays)
            m_runOverlays->Draw(*this);
        DrawViewerPanel(*this);
        runtime.DrawScriptLogWindow(m_document);
    }
    for (const RunningATS& ats : m_ats)
        runtime.ATSEndFrame(*ats.ats, ats.record);
    sound.channels.StopUnused();
}

// [SECTION] World step

void CViewerWorld::FrameObjects()
{
    CViewRuntime& runtime = GetViewRuntime();
    // Read once, so that all kinds step with the same time.
    const double time = CAppBase::Get()->GetSystemTime();
    // Emitters are stepped with the emitter grid, not here.
    for (CKZRSYSCamera* o : m_cameras)
        runtime.ObjectFrame(*o, time);
    for (CKZRSYSTrain* o : TrainWalk())
        runtime.ObjectFrame(*o, time);
    for (const RunningATS& o : m_ats)
        runtime.ATSFrame(*o.ats, o.record, time);
    for (CKZRSYSMotionPath* o : m_motionPaths)
        runtime.ObjectFrame(*o, time);
    for (CKZRSYSBell* o : m_bells)
        runtime.ObjectFrame(*o, time);
    for (CKZRRailPoint* o : m_points)
        runtime.ObjectFrame(*o, time);
    for (CKZRStructureCrossingQJ* o : m_crossings)
        runtime.ObjectFrame(*o, time);
    for (CKZRRailSignal* o : m_signals)
        runtime.ObjectFrame(*o, time);
    for (CKZRRailTurntable* o : m_turntables)
        runtime.ObjectFrame(*o, time);
    for (CKZRStructureBillboard* o : m_billboards)
        runtime.ObjectFrame(*o, time);
    for (CKZRStructureCar* o : m_roadVehicles)
        runtime.ObjectFrame(*o, time);
}

void CViewerWorld::UpdateWorld()
{
    CViewRuntime& runtime = GetViewRuntime();
    const double time = CAppBase::Get()->GetSystemTime();
    FrameObjects();

    // The contact step is opened with the list from TrainWalk(), and the loop then goes over
    // m_trainWalk. EndContactStep must close it after the last coupling.
    runtime.BeginContactStep(TrainWalk());
    for (CKZRSYSTrain* train : m_trainWalk) {
        // Only a moving train with cars can start a contact, though a standing one can still be
        // hit as the other train. The negated comparison also skips a negative or NaN speed.
        if (train->cars.empty() || !(runtime.GetSpeed(*train) > 0.0))
            continue;
        int kind = 0;
        CKZRSYSTrain* other = runtime.CheckCollision(*train, kind);
        // Kind 1 stops this train alone and drops its automatic speed, and no coupling is tried
        // even if another train was returned.
        if (kind == 1) {
            runtime.Halt(*train, 1);
            runtime.ClearAutoSpeed(*train);
        } else if (other) {
            // Both trains are halted before the coupling is tried, so the halt does not depend on
            // its result.
            runtime.Halt(*train, 1);
            runtime.Halt(*other, 1);
            if (runtime.Couple(*train, *other, kind == 2) == S_OK) {
                // From here on the other train stands for the coupled pair: it is scanned for ATS,
                // made active and shown to each ATS with a non-zero detection mode. Those with
                // mode 0 get their turn in DetectTrains below.
                ScanATSAtTrain(*other, train);
                m_cameraControl.SetActive(other);
                for (const RunningATS& ats : m_ats)
                    if (runtime.GetDetectionMode(*ats.ats) != 0)
                        runtime.DetectLinked(*ats.ats, *other);
            }
        }
    }
    runtime.EndContactStep();

    // Every classic ATS looks at every train and fires at those it detects.
    runtime.BeginTrainDetection();
    for (const RunningATS& running : m_ats)
        if (runtime.GetDetectionMode(*running.ats) == 0)
            runtime.DetectTrains(*running.ats, running.record, m_trains);
    runtime.EndTrainDetection();
    // A fired trigger may queue more; they fire in this frame too.
    for (std::size_t i = 0; i < m_triggers.size(); ++i) {
        // Taken as a copy because Exec may queue another trigger, and a growing vector would leave
        // a reference dangling. The loop uses an index and rereads the size for the same reason.
        const QueuedATSTrigger trigger = m_triggers[i];
        if (trigger.ats)
            runtime.Exec(*trigger.ats, trigger.train, trigger.direction, trigger.direct);
    }
    runtime.ExecuteLayoutCommands(m_document);
    runtime.SkyFrame(m_document);
    runtime.TickScriptEvents(m_document, time);
}

// Triggers fire in the order queued, once the loop in UpdateWorld reaches them. ViewerFrame
// empties the list at its start, so one queued after that loop does not fire. A null ats is
// accepted here and skipped there.
void CViewerWorld::QueueATSTrigger(CKZRSYSATS* ats, CKZRSYSTrain* train, std::uint8_t direction, std::uint8_t direct)
{
    m_triggers.push_back(QueuedATSTrigger{ats, train, direction, direct});
}

// Runs the ATS at once instead of queueing it, with direction and direct both 1. An unknown train
// or ATS id gives E_FAIL; S_OK only says that both were found.
HRESULT CViewerWorld::CallATS(std::int32_t trainId, std::int32_t atsId)
{
    CKZRSYSTrain* train = FindTrain(trainId);
    CKZRSYSATS* ats = FindATS(atsId);
    if (!train || !ats)
        return E_FAIL;
    GetViewRuntime().Exec(*ats, train, 1, 1);
    return S_OK;
}

// [SECTION] Active train

bool CViewerWorld::CycleActiveTrain(bool forward)
{
    // False means only that nothing is active. The other ways out return true, even when the
    // active train stays the same.
    CKZRData* active = m_cameraControl.GetActiveObject();
    if (!active)
        return false;
    CViewRuntime& runtime = GetViewRuntime();
    // Rebuilt on each call, since which trains can be controlled may change. Trains past
    // kMaxCycledTrains are left out in list order.
    m_cycle.clear();
    for (CKZRSYSTrain* train : m_trains) {
        if (static_cast<int>(m_cycle.size()) >= kMaxCycledTrains)
            break;
        if (runtime.IsControllable(*train))
            m_cycle.push_back(train);
    }
    auto at = std::find(m_cycle.begin(), m_cycle.end(), active);
    // The active object may be no train, or one that is not in the list; then there is no place to
    // step from and nothing changes.
    if (at == m_cycle.end())
        return true;
    const int count = static_cast<int>(m_cycle.size());
    const int c = static_cast<int>(at - m_cycle.begin());
    // Wraps at both ends. With 3 trains, forward from 2 gives 0, and backward from 0 gives (0 + 3
    // - 1) % 3 = 2; adding count keeps the index from going negative. The count is at least 1
    // here, as the active train was found.
    CKZRSYSTrain* next = m_cycle[static_cast<std::size_t>(forward ? (c + 1) % count : (c + count - 1) % count)];
    m_cameraControl.SetActive(next);
    m_cameraControl.SetViewGlobal(false);
    m_cameraControl.SetView(next);
    return true;
}

// [SECTION] Automatic cameras

void CViewerWorld::UpdateAutoCameras()
{
    CViewRuntime& runtime = GetViewRuntime();
    double best = kNoCameraDistance;
    CKZRSYSCamera* chosen = nullptr;
    for (CKZRSYSCamera* camera : m_cameras) {
        // The entry is created empty the first time a camera is met. It remembers the train the
        // camera last followed, so that losing it can be noticed in a later frame.
        CameraFollow& follow = m_follow[camera];
        if (!camera->traceMode) {
            // Forgetting the train here keeps a camera with tracing off from acting later as if it
            // had just lost one.
            follow = CameraFollow{};
            continue;
        }
        const Vec3d* at = camera->GetPosition();
        const Vec3d cameraPoint = at ? *at : camera->position;
        // The run's range is the panel's, kept at its minimum and finite.
        const CameraRunState* run = CCameraRunBehaviour::FindRecord(*camera);
        // A running record supplies a range that is already squared; otherwise the camera's own
        // range is squared in double. A range of 100 gives 10000.
        const double range = run && run->running ? run->traceRangeSquared
                                                 : double(camera->traceRange) * double(camera->traceRange);
        CKZRSYSTrain* nearest = nullptr;
        // Starting from the range makes one comparison serve as both limit and search for the
        // nearest. With 10000, a train 60 and 80 away on two axes is exactly at the limit and is
        // not taken.
        double nearestDistance = range;
        for (CKZRSYSTrain* train : m_trains) {
            if (train->dummy)
                continue;
            // A standing train counts only for cameras with parkedTrainAct set.
            if (!camera->parkedTrainAct && runtime.GetSpeed(*train) == 0.0)
                continue;
            if (!runtime.CameraAccepts(*camera, *train))
                continue;
            // The traced point is end 0 in tail mode and end 1 otherwise, or the train's own
            // position when that end is not available.
            const TrackPosition* end = runtime.GetEnd(*train, camera->traceTailMode ? 0 : 1);
            const Vec3d point = end ? end->point : train->position;
            const double d = DistanceSquared(cameraPoint, point);
            if (d < nearestDistance) {
                nearestDistance = d;
                nearest = train;
            }
        }
        if (nearest) {
            // Recorded even when another camera wins the view, so this camera can still notice
            // later that its train has gone. Between cameras the shortest distance wins, and a tie
            // keeps the earlier one.
            follow.train = nearest;
            if (nearestDistance < best)
                chosen = camera;
            best = std::min(best, nearestDistance);
            continue;
        }
        // No train is in range now, so a remembered one means that the camera has just lost it.
        if (!follow.train)
            continue;
        CKZRData* viewed = m_cameraControl.GetViewObject();
        // The view is given up only if nothing or this very camera is being viewed, which leaves a
        // view chosen elsewhere alone. outViewMode decides between the active object and the train
        // just lost.
        if (!viewed || viewed == camera)
            m_cameraControl.SetView(camera->outViewMode ? m_cameraControl.GetActiveObject() : follow.train);
        follow = CameraFollow{};
    }
    // Done after the loop, so a camera that has a train takes the view even if another gave it up
    // in the same pass.
    if (chosen)
        runtime.TakeView(*chosen);
}

// [SECTION] Sounds

void CViewerWorld::UpdateTrainSounds()
{
    CViewRuntime& runtime = GetViewRuntime();
    const Vec3d eye{m_renderCamera.m_eye[0], m_renderCamera.m_eye[1], m_renderCamera.m_eye[2]};
    struct Entry {
        CKZRSYSTrain* train;
        double distance;
    };
    std::array<Entry, kMaxSoundTrains> entries;
    int count = 0;
    for (CKZRSYSTrain* train : m_trains) {
        // Called for all trains, including hidden ones and those that no longer fit in entries, so
        // it must stay ahead of the check below.
        const double distance = runtime.UpdateCameraDistance(*train, eye);
        if (count < kMaxSoundTrains && runtime.IsVisible(*train) && !train->cars.empty())
            entries[static_cast<std::size_t>(count++)] = Entry{train, distance};
    }
    StableSortByDistance(entries.data(), count, [](const Entry& e) { return e.distance; });
    for (int i = 0; i < count; ++i) {
        Entry& e = entries[static_cast<std::size_t>(i)];
        // The sound range differs by train, so a farther train may still be within its own. The
        // loop therefore skips this one instead of ending.
        if (!(e.distance < 1.5 * runtime.GetSoundRange(*e.train)))
            continue;
        runtime.SetSoundPriority(*e.train, i == 0 ? 1000 : 3000 + 10 * count);
        runtime.UpdateCarSounds(*e.train);
    }
}

// Null objects are dropped here, which lets PlayNearestSounds read each candidate's typeCode
// without a check. The distance serves only for ordering, so all callers must use the same
// measure.
void CViewerWorld::AddSoundCandidate(CKZRData* object, double distance)
{
    if (object)
        m_soundCandidates.push_back(SoundCandidate{object, distance});
}

void CViewerWorld::PlayNearestSounds()
{
    if (m_soundCandidates.empty()) {
        // Keeps the bells and crossings of an earlier frame from still counting as played.
        m_playedCount = 0;
        return;
    }
    CViewRuntime& runtime = GetViewRuntime();
    const double time = CAppBase::Get()->GetSystemTime();
    StableSortByDistance(m_soundCandidates.data(), static_cast<int>(m_soundCandidates.size()),
                         [](const SoundCandidate& c) { return c.distance; });
    // Bells and crossings share this limit, so many near bells can leave no room for crossings. A
    // candidate of another kind also uses up a place, though nothing is played for it.
    const int n = std::min(static_cast<int>(m_soundCandidates.size()), kMaxPlayedSounds);
    m_playedCount = 0;
    int bells = 0;
    for (int i = 0; i < n; ++i) {
        CKZRData* object = m_soundCandidates[static_cast<std::size_t>(i)].object;
        auto* bell = object->typeCode == kTypeSysBell ? dynamic_cast<CKZRSYSBell*>(object) : nullptr;
        if (!bell)
            continue;
        m_played[static_cast<std::size_t>(m_playedCount++)] = bell;
        // The two nearest bells get 2000; the third, with bells at 2, gets 5002 and the fourth
        // 5003.
        runtime.PlayBell(*bell, bells < 2 ? 2000 : 5000 + bells, time);
        ++bells;
    }
    // A second pass over the same n candidates, so m_played holds all bells first and then the
    // crossings. Crossings have their own counter: the two nearest get 2100 and the third 5002.
    int crossings = 0;
    for (int i = 0; i < n; ++i) {
        CKZRData* object = m_soundCandidates[static_cast<std::size_t>(i)].object;
        auto* crossing = object->typeCode == kTypeStructureCrossing ? dynamic_cast<CKZRStructureCrossingQJ*>(object)
                                                                    : nullptr;
        if (!crossing)
            continue;
        m_played[static_cast<std::size_t>(m_playedCount++)] = crossing;
        runtime.PlayCrossing(*crossing, crossings < 2 ? 2100 : 5000 + crossings, time);
        ++crossings;
    }
    m_soundCandidates.clear();
}

// [SECTION] Mouse

bool CViewerWorld::MousePress(int button, int x, int y)
{
    // The first button pressed owns the mouse, and presses of another are refused meanwhile.
    // Ownership is taken even if no overlay wants the press.
    if (m_mouseOwner != 0 && m_mouseOwner != button)
        return false;
    m_mouseOwner = button;
    if (m_mouseOverlay && m_mouseOverlay->MousePress(button, x, y))
        return true;
    // The run overlays get a click only when the mouse overlay declined it, and only for the left
    // button.
    return button == kLeftButton && m_runOverlays && m_runOverlays->Click(x, y);
}

// Holding goes to the mouse overlay alone, and only for the owning button; the run overlays react
// just to the press.
bool CViewerWorld::MouseHold(int button, int x, int y)
{
    return m_mouseOwner == button && m_mouseOverlay && m_mouseOverlay->MouseHold(button, x, y);
}

bool CViewerWorld::MouseRelease(int button, int x, int y)
{
    // The release of a button that does not own the mouse is ignored and leaves the owner as it
    // is.
    if (m_mouseOwner != button)
        return false;
    if (m_mouseOverlay && m_mouseOverlay->MouseRelease(button, x, y))
        return true;
    m_mouseOwner = 0;
    return false;
}
