/*
 * Starts and ends the run of a viewer world, and hands the viewer's calls for trains, ATS points,
 * cameras, sounds and the sky to the behaviours that do the work. The one run held here owns the
 * objects' records; for an object outside a run, most calls read a blank record or get a null
 * world. Two steps keep train data between their begin and end calls: the contact step in
 * m_contacts, the detection step in m_trainViews. Code that moves or re-forms a train inside such
 * a step must refresh that data before it is read again.
 */
#include "sim/sim_view_runtime.h"

#include "content/cars/car.h"
#include "layout/document/core/document.h"
#include "layout/objects/system/sys_ats.h"
#include "layout/objects/system/sys_camera.h"
#include "layout/objects/system/sys_emitter.h"
#include "layout/objects/system/sys_motion_path.h"
#include "layout/objects/track/track_position.h"
#include "layout/objects/trains/train.h"
#include "sim/ats_behaviour.h"
#include "sim/camera_run.h"
#include "sim/car_run.h"
#include "sim/car_sound.h"
#include "sim/crossing_run.h"
#include "sim/emitter_run.h"
#include "sim/layout_executor.h"
#include "sim/motion_path_run.h"
#include "sim/run_sky.h"
#include "sim/run_states.h"
#include "sim/run_world.h"
#include "sim/sim_run.h"
#include "sim/track_run.h"
#include "sim/train_cameras.h"
#include "sim/train_motion.h"
#include "sim/view_emitter_grid.h"

CSimViewRuntime::CSimViewRuntime() = default;
CSimViewRuntime::~CSimViewRuntime() = default;

void CSimViewRuntime::RunStarting(CRunWorld& world)
{
    // The old run has to go first: make_unique builds the new run before the assignment would
    // delete the old one, so without this call two runs would exist at once, possibly linked to
    // the same document.
    EndRun();
    m_run = std::make_unique<CSimRun>(world, m_ticker);
    m_ticker.ClearTickerMSG();
    // The executor gets a plain pointer and no ownership; EndRun takes it back before the run is
    // deleted.
    SimLayoutExecutor().SetServices(m_run.get());
}

void CSimViewRuntime::RunEnded(CRunWorld& world)
{
    // Only the world of the current run may end it. If world A starts, then world B, B's start has
    // already ended A's run, and a later RunEnded(A) must leave B's run alone.
    if (!m_run || &m_run->World() != &world)
        return;
    EndRun();
    CTrainMotion::RestoreCarTurns();
    // Trains split off during the run are gone.
    m_contacts = TrainContactTable{};
    m_contactStep = false;
}

void CSimViewRuntime::EndRun()
{
    if (!m_run)
        return;
    // The services are cleared while the run still exists, so the executor is not left with a
    // pointer to a deleted object. The reset then drops the records of all the objects with the
    // run.
    SimLayoutExecutor().SetServices(nullptr);
    m_run.reset();
}

int CSimViewRuntime::GetDetectionMode(const CKZRSYSATS& ats)
{
    return ats.newEngine != 0 ? 1 : 0;
}

bool CSimViewRuntime::IsControllable(const CKZRSYSTrain& train)
{
    return CTrainMotion::IsDrivable(train);
}

void CSimViewRuntime::TrainBeginFrame(CKZRSYSTrain& train)
{
    CTrainMotion::BeginFrame(train);
    TrainRunState& m = RunRecordOrBlank(train);
    // Keeps where the two ends of the train stand at the start of the frame: position 0 of the
    // first car and position 1 of the last, which are the same car in a train of one. An empty
    // train leaves the old points in place, so they may be read only while frameStartBogiesKnown
    // is true.
    m.frameStartBogiesKnown = !train.cars.empty();
    m.frameMoveChecked = false;
    if (m.frameStartBogiesKnown) {
        m.frameStartBogies[0] = train.cars.front()->tirePositions[0].point;
        m.frameStartBogies[1] = train.cars.back()->tirePositions[1].point;
    }
}

double CSimViewRuntime::GetSpeed(const CKZRSYSTrain& train)
{
    // Outside a run this is the default factor of a blank record.
    return RunRecordOrBlank(train).factor;
}

void CSimViewRuntime::Halt(CKZRSYSTrain& train, int mode)
{
    CTrainMotion::Halt(train, mode);
    // The contact table was gathered before this halt, so the train's entry is renewed for the
    // collision checks still to come in the step. Outside a step the table is not consulted.
    if (m_contactStep)
        m_contacts.Refresh(train);
}

void CSimViewRuntime::ClearAutoSpeed(CKZRSYSTrain& train)
{
    CTrainMotion::StopCruiseControl(train);
}

void CSimViewRuntime::UpdateCars(CKZRSYSTrain& train)
{
    CTrainMotion::UpdateCars(train);
    // A running train keeps its cars' smoke going (its viewer start sets
    // the keep-running flag); the smoke switch still stops it.
    for (const auto& car : train.cars)
        if (auto* own = dynamic_cast<CKZRCar*>(car.get()))
            CCarRun::UpdateEmitters(*own, RunRecordOrBlank(*own), RunRecordOrBlank(train).factor, true);
}

void CSimViewRuntime::TrainStart(CKZRSYSTrain& train)
{
    CTrainMotion::ApplyStartOptions(train);
    // The cars' emitters move with them: always in the grid's moving list.
    CRunWorld* world = RunWorldOf(train);
    // Without a world or a grid the emitters are still started; they are just not put in the
    // moving list.
    CViewEmitterGrid* grid = world ? world->EmitterGrid() : nullptr;
    for (const auto& car : train.cars) {
        auto* own = dynamic_cast<CKZRCar*>(car.get());
        // A car that is not a CKZRCar gives a null list, so the loop ends at once and the next car
        // follows.
        for (CKZRCarNode* n = own ? own->GetList(CKZRCar::kEmitters) : nullptr; n; n = n->NextNode()) {
            auto* node = static_cast<CKZRCarEmitter*>(n);
            if (!node->emitter)
                continue;
            StartRunEmitter(*node->emitter);
            if (grid)
                grid->SetMoving(node->emitter.get());
        }
    }
}

void CSimViewRuntime::BeginContactStep(const std::vector<CKZRSYSTrain*>& trains)
{
    // Trains are gathered once for the whole step; until EndContactStep, Halt and Couple renew the
    // entries of the trains they change.
    m_contacts.Gather(trains);
    m_contactStep = true;
}

void CSimViewRuntime::EndContactStep()
{
    m_contactStep = false;
}

CKZRSYSTrain* CSimViewRuntime::CheckCollision(CKZRSYSTrain& train, int& kind)
{
    if (m_contactStep)
        return CTrainMotion::CheckCollision(train, kind, m_contacts);
    return CTrainMotion::CheckCollision(train, kind);
}

HRESULT CSimViewRuntime::Couple(CKZRSYSTrain& moving, CKZRSYSTrain& found, bool frontToFront)
{
    const HRESULT result = CTrainMotion::Couple(moving, found, frontToFront);
    // Both trains are renewed whatever the result says, as the table must show how they stand
    // after the attempt.
    if (m_contactStep) {
        m_contacts.Refresh(moving);
        m_contacts.Refresh(found);
    }
    return result;
}

// [SECTION] ATS points

void CSimViewRuntime::ATSFrame(CKZRSYSATS& ats, ATSRunState* record, double time)
{
    // A caller that already holds the ATS's record passes it in and saves the look-up; null takes
    // the general path by the object. The begin, end and crossing calls below choose the same way.
    if (record)
        CATSRunBehaviour::Frame(ats, *record, time);
    else
        ObjectFrame(ats, time);
}

void CSimViewRuntime::ATSBeginFrame(CKZRSYSATS& ats, ATSRunState* record)
{
    if (record)
        CATSRunBehaviour::BeginFrame(*record);
    else
        CATSRunBehaviour::BeginFrame(ats);
}

void CSimViewRuntime::ATSEndFrame(CKZRSYSATS& ats, ATSRunState* record)
{
    if (record)
        CATSRunBehaviour::EndFrame(ats, *record);
    else
        CATSRunBehaviour::EndFrame(ats);
}

bool CSimViewRuntime::CrossesSegment(const CKZRSYSATS& ats, const ATSRunState* record, const Vec3d& a, const Vec3d& b,
                                     double tolerance)
{
    return record ? CATSRunBehaviour::CrossesSegment(*record, a, b, tolerance)
                  : CATSRunBehaviour::CrossesSegment(ats, a, b, tolerance);
}

bool CSimViewRuntime::DetectTrain(CKZRSYSATS& ats, ATSRunState* record, CKZRSYSTrain& train, std::uint8_t& direction,
                                  std::uint8_t& direct)
{
    bool forward = false, front = false;
    bool hit = false;
    // Two choices cross here: newEngine picks crossing detection over train detection, and the
    // record picks the overload that needs no look-up of its own.
    if (record)
        hit = ats.newEngine != 0
                  ? CATSRunBehaviour::DetectCrossing(ats, *record, train, forward, front)
                  : CATSRunBehaviour::DetectTrain(ats, *record, train, RunRecordOrBlank(train), forward, front);
    else
        hit = ats.newEngine != 0 ? CATSRunBehaviour::DetectCrossing(ats, train, forward, front)
                                 : CATSRunBehaviour::DetectTrain(ats, train, forward, front);
    // Both flags are written even when there is no hit, so the caller must go by the returned
    // value.
    direction = forward ? 1 : 0;
    direct = front ? 1 : 0;
    return hit;
}

void CSimViewRuntime::DetectLinked(CKZRSYSATS& ats, CKZRSYSTrain& train)
{
    bool forward = false, front = false;
    CRunWorld* world = RunWorldOf(ats);
    // The trigger is queued with the world and not executed here. The world is tested first, so
    // nothing is detected outside a run.
    if (world && CATSRunBehaviour::DetectCrossing(ats, train, forward, front))
        world->QueueATSTrigger(&ats, &train, forward ? 1 : 0, front ? 1 : 0);
}

void CSimViewRuntime::BeginTrainDetection()
{
    m_detectionStep = true;
    // The first ATS of the step has to gather its own views, as trains may have moved since the
    // last step.
    m_trainViewsValid = false;
}

void CSimViewRuntime::EndTrainDetection()
{
    m_detectionStep = false;
    m_trainViewsValid = false;
}

void CSimViewRuntime::GatherTrainViews(const std::vector<CKZRSYSTrain*>& trains)
{
    // View i stands for trains[i], and the vector keeps its memory from one gathering to the next.
    // A train outside a run gets a null record.
    m_trainViews.resize(trains.size());
    for (std::size_t i = 0; i < trains.size(); ++i)
        m_trainViews[i] = CATSRunBehaviour::ViewTrain(*trains[i], RunRecordOf(*trains[i]));
    m_trainViewsValid = true;
}

void CSimViewRuntime::RefreshTrainViews()
{
    // Each view is rebuilt from its own train and record pointers, so count and order stay the
    // same and an index into the list remains good during a walk.
    for (ATSTrainView& view : m_trainViews)
        view = CATSRunBehaviour::ViewTrain(*view.train, view.record);
}

void CSimViewRuntime::DetectTrains(CKZRSYSATS& ats, ATSRunState* record, const std::vector<CKZRSYSTrain*>& trains)
{
    // The shared views serve only old-engine ATS with a record inside a detection step; the rest
    // go through the base class.
    if (!m_detectionStep || !record || ats.newEngine != 0) {
        CViewRuntime::DetectTrains(ats, record, trains);
        return;
    }
    // Only a trigger changes the trains between two ATS of the step: until
    // one fires, the views gathered for an earlier ATS stand for this one's
    // list too.
    if (!m_trainViewsValid)
        GatherTrainViews(trains);
    bool forward = false, front = false;
    // DetectNext gives the index of the next train that triggers, searching from the given start,
    // and an index past the end when there is none. With three trains of which 0 and 2 trigger,
    // the searches start at 0, 1 and 3, and Exec runs twice.
    for (std::size_t i = CATSRunBehaviour::DetectNext(*record, m_trainViews, 0, forward, front);
         i < m_trainViews.size(); i = CATSRunBehaviour::DetectNext(*record, m_trainViews, i + 1, forward, front)) {
        Exec(ats, m_trainViews[i].train, forward ? 1 : 0, front ? 1 : 0);
        // Its commands, a coupling or a script's "catch" may have moved,
        // turned or re-formed any train: the rest of this walk sees the same
        // trains where they now stand, and the next ATS gathers its own list
        // (a split adds a train).
        RefreshTrainViews();
        m_trainViewsValid = false;
    }
}

void CSimViewRuntime::Exec(CKZRSYSATS& ats, CKZRSYSTrain* train, std::uint8_t direction, std::uint8_t direct)
{
    // The train may be null: a layout command that names no train executes the ATS that way.
    CATSRunBehaviour::Exec(ats, train, direction != 0, direct != 0);
}

namespace {

// A marker drawer of one class: the one checked cast of the object the
// marker table chose by its type code.
template <class Object, void (*Draw)(const Object&, CRunLineSink&)>
void DrawMarkerOf(const CKZRData& object, CRunLineSink& lines)
{
    // An object whose class does not fit its type code draws nothing.
    if (const auto* typed = dynamic_cast<const Object*>(&object))
        Draw(*typed, lines);
}

struct MarkerKind {
    std::int32_t typeCode;
    void (*draw)(const CKZRData&, CRunLineSink&);
};

constexpr MarkerKind kMarkerKinds[] = {
    {kTypeSysEmitter, &DrawMarkerOf<CKZRSYSEmitter, &CEmitterRunBehaviour::DrawOutline>},
    {kTypeSysMotionPath, &DrawMarkerOf<CKZRSYSMotionPath, &CMotionPathRunBehaviour::DrawOutline>},
    {kTypeSysATS, &DrawMarkerOf<CKZRSYSATS, &CATSRunBehaviour::DrawMarker>},
};

} // namespace

void CSimViewRuntime::AddMarkers(CKZRData& object, CRunLineSink& lines)
{
    // The first entry with the object's type code draws it and ends the search; a type without an
    // entry gets no marker.
    for (const MarkerKind& kind : kMarkerKinds)
        if (kind.typeCode == object.typeCode) {
            kind.draw(object, lines);
            return;
        }
}

bool CSimViewRuntime::CameraAccepts(const CKZRSYSCamera& camera, const CKZRSYSTrain& train)
{
    const CameraRunState* run = CCameraRunBehaviour::FindRecord(camera);
    // A camera without a record is judged by its train filter alone; once it has one, tracing must
    // be on as well.
    return (!run || run->tracing != 0) && CCameraRunBehaviour::PassesTrainFilter(camera, train);
}

void CSimViewRuntime::TakeView(CKZRSYSCamera& camera)
{
    CRunWorld* world = RunWorldOf(camera);
    CCameraRunBehaviour::OnTrainApproach(camera, world ? world->GetFollowedTrain(&camera) : nullptr);
}

double CSimViewRuntime::UpdateCameraDistance(CKZRSYSTrain& train, const Vec3d& eye)
{
    // The nearest car is updated first because the distance is read back from the train's record.
    // Outside a run that read gets a fresh blank, so the default distance comes back.
    CCarSound::UpdateNearestCar(train, eye);
    return RunRecordOrBlank(train).nearestCarDistance;
}

double CSimViewRuntime::GetSoundRange(const CKZRSYSTrain& train)
{
    return CCarSound::SoundRange(train);
}

void CSimViewRuntime::SetSoundPriority(CKZRSYSTrain& train, int priority)
{
    CCarSound::SetSoundPriority(train, priority);
}

void CSimViewRuntime::UpdateCarSounds(CKZRSYSTrain& train)
{
    CCarSound::UpdateCarSounds(train);
}

void CSimViewRuntime::PlayBell(CKZRSYSBell& bell, int priority, double time)
{
    CBellRunBehaviour::PlaySound(bell, priority, time);
}

void CSimViewRuntime::PlayCrossing(CKZRStructureCrossingQJ& crossing, int priority, double time)
{
    CCrossingRunBehaviour::PlaySound(crossing, priority, time);
}

void CSimViewRuntime::SkyStart(CKZRDocument& document)
{
    RunSkyOf(m_run ? &m_run->World() : nullptr).ViewerInit(document);
}

void CSimViewRuntime::SkyFrame(CKZRDocument&)
{
    Vec3d eye;
    // Without a run there is no render camera to ask, so the sky is updated with a default Vec3d
    // as the eye.
    if (m_run) {
        const double* e = m_run->World().RenderCamera().m_eye;
        eye = Vec3d{e[0], e[1], e[2]};
    }
    RunSkyOf(m_run ? &m_run->World() : nullptr).UpdateFrame(eye);
}

void CSimViewRuntime::SkyRelease(CKZRDocument&)
{
    RunSkyOf(m_run ? &m_run->World() : nullptr).ViewerRelease();
}

bool CSimViewRuntime::ProcessCameraModeKeys(CKZRSYSTrain& train)
{
    return CTrainCameras::ProcessCameraKeys(train);
}

std::u16string CSimViewRuntime::GetCameraModeName(const CKZRSYSTrain& train)
{
    // The name is returned by value, so it stays good after the record, or the blank reused by the
    // next call, has changed.
    return RunRecordOrBlank(train).cameraModeName;
}

bool CSimViewRuntime::CameraModeShowsLabels(const CKZRSYSTrain& train)
{
    return RunRecordOrBlank(train).cameraViewerFlag;
}

void CSimViewRuntime::SwitchPointToNext(CKZRRailPoint& point)
{
    CPointRunBehaviour::SetBranch(point, true, 0);
}
