// A run's start-up and release, the ATS links and the lookups.
//
// Index
//   [SECTION] Start-up
//   [SECTION] Start of the run
//   [SECTION] ATS links
//   [SECTION] Release
//   [SECTION] Lookups
#include "viewer/viewer_world.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "core/app/app_base.h"
#include "core/base/app_log.h"
#include "core/base/text.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/models/part_model_build.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/base/plan/object_grid.h"
#include "layout/objects/base/run/object_run.h"
#include "layout/objects/base/run/view_light.h"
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
#include "layout/parts/package_part_stores.h"
#include "render/emitter_textures.h"
#include "render/structure_model.h"
#include "render/structure_model_stream.h"
#include "render/texture.h"
#include "shell/part_models.h"
#include "sim/ats_behaviour.h"
#include "sim/object_run_record.h"
#include "sim/view_emitter_grid.h"
#include "sim/view_runtime.h"
#include "sim/viewer_sound.h"
#include "viewer/script_sprite.h"
#include "viewer/view_res_texture.h"
#include "viewer/view_sky.h"
#include "viewer/view_terrain.h"
#include "viewer/viewer_run_roles.h"

namespace {

// The stored layout size as the emitter grid takes it (it bounds it).
std::int32_t LayoutSize(std::uint32_t size)
{
    return static_cast<std::int32_t>(std::min<std::uint32_t>(size, 0x7FFFFFFF));
}

constexpr int kSoundVoices = 48;
constexpr int kPlainSoundVoices = 6;
// An ATS within this height of a track object links to its paths near it.
constexpr double kATSLinkHeight = 16.0;
constexpr double kATSLinkReach = 6.0;
constexpr double kATSTrainEndReach = 16.0;
// A stored start camera whose eye is this close to its target is ignored.
constexpr double kMinStoredCameraDistance = 20.0;
constexpr std::size_t kLayoutPathBytes = 260;

CKZRData* Next(CKZRData* object)
{
    return static_cast<CKZRData*>(object->GetNext());
}

double DistanceSquared(const Vec3d& a, const Vec3d& b)
{
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// The path cut to fit the field, on a character boundary.
std::string PathUtf8(std::u16string_view path)
{
    std::string text;
    WStringToUtf8(text, std::u16string(path));
    text.resize(Utf8CutLength(text, kLayoutPathBytes - 1));
    return text;
}

} // namespace

CViewerWorld::CViewerWorld(CKZRDocument& document) : m_document(document)
{
}

// Release is the host's explicit step while the document lives; a world
// dropped without it (at program exit) does not reach into a document that
// may be gone already.
CViewerWorld::~CViewerWorld() = default;

// [SECTION] Start-up

void CViewerWorld::PushRunList(CKZRData* object)
{
    switch (object->typeCode) {
    case kTypeSysATS:
        if (auto* ats = dynamic_cast<CKZRSYSATS*>(object))
            m_ats.push_back(RunningATS{ats, CATSRunBehaviour::FindRecord(*ats)});
        break;
    case kTypeSysMotionPath:
        if (auto* path = dynamic_cast<CKZRSYSMotionPath*>(object))
            m_motionPaths.push_back(path);
        break;
    case kTypeSysEmitter:
        if (auto* emitter = dynamic_cast<CKZRSYSEmitter*>(object))
            m_emitters.push_back(emitter);
        break;
    case kTypeSysBell:
        if (auto* bell = dynamic_cast<CKZRSYSBell*>(object))
            m_bells.push_back(bell);
        break;
    case kTypeSysCamera:
        if (auto* camera = dynamic_cast<CKZRSYSCamera*>(object))
            m_cameras.push_back(camera);
        break;
    case kTypeRailPoint:
        if (auto* point = dynamic_cast<CKZRRailPoint*>(object))
            m_points.push_back(point);
        break;
    case kTypeStructureCrossing:
        if (auto* crossing = dynamic_cast<CKZRStructureCrossingQJ*>(object))
            m_crossings.push_back(crossing);
        break;
    case kTypeRailSignal:
        if (auto* signal = dynamic_cast<CKZRRailSignal*>(object))
            m_signals.push_back(signal);
        break;
    case kTypeRailTurntable:
        if (auto* turntable = dynamic_cast<CKZRRailTurntable*>(object))
            m_turntables.push_back(turntable);
        break;
    case kTypeStructureBillboard:
        if (auto* billboard = dynamic_cast<CKZRStructureBillboard*>(object))
            m_billboards.push_back(billboard);
        break;
    case kTypeStructureCar:
        if (auto* vehicle = dynamic_cast<CKZRStructureCar*>(object))
            m_roadVehicles.push_back(vehicle);
        break;
    default:
        break;
    }
}

void CViewerWorld::ViewerInit(bool startFlag)
{
    CAppBase* app = CAppBase::Get();
    CViewRuntime& runtime = GetViewRuntime();
    CAppLog& log = BootLog();
    CKZRDataList& objects = *m_document.GetObjectList();

    m_released = false;
    m_runStarted = false;
    log.PrintW(u"viewer init");
    // The lights of this run only: what an earlier run left goes.
    CViewLight::ResetList();
    runtime.RunStarting(*this);

    ClearRunLists();
    const float* focus = m_document.Focus();
    std::copy(focus, focus + 4, m_postEffects.focus);
    m_postEffects.blur = focus[4];
    m_postEffects.ambientOcclusion = m_document.GetSsao();
    m_postEffects.gamma[0] = m_document.GetGamma();
    m_postEffects.gamma[1] = m_document.GetExposure();
    m_mousePressed = false;
    m_mouseOwner = 0;
    // Every run begins with the side panel closed.
    m_panelShown = false;

    // The objects' start-up fills the bank afresh for every run; the waves
    // of part models, built once in an earlier run, stay.
    GetViewerSound().bank.Clear();
    app->CreateViewerObjects(m_device);
    m_cameraControl.Init(&m_document);
    app->ResetClock();

    m_layoutPath = PathUtf8(m_document.GetLayoutPath());
    CrossingGroupRegistry::Reset(&m_document);
    m_atsLog = app->Settings().atsLog;
    if (!app->GetAppDataFolder().empty()) {
        CPackagePartStores stores;
        stores.SetPackageFolder(app->GetAppDataFolder());
        BuildDocumentModels(objects, stores, m_device);
    }
    log.PrintW(u"init 3d models");

    // No audio device is normal: the run goes on silent.
    m_soundReady = GetViewerSound().Start(kSoundVoices, kPlainSoundVoices);
    m_document.LayoutSoundIndex().Clear();
    log.PrintW(u"init sound");

    // The layout's queue, common status values, ATS log switch and run ids
    // start afresh before the objects start theirs.
    m_document.StartRunState();
    for (CKZRData* o = objects.GetFirst(); o; o = Next(o)) {
        runtime.ObjectInit(*o);
        if (o->pathCount > 0)
            m_trackObjects.push_back(o);
        PushRunList(o);
    }
    log.PrintW(u"init data");
    log.PrintW(u"init data");

    // The grid is there before the sky starts: its weather emitter goes
    // into the moving list.
    m_emitterGrid = std::make_unique<CViewEmitterGrid>();
    m_emitterGrid->Init(LayoutSize(m_document.GetWidth()), LayoutSize(m_document.GetDepth()));
    runtime.SkyStart(m_document);
    log.PrintW(u"init sky");

    // The next object id the document would hand out: the largest in use
    // plus 1.
    std::uint32_t largest = 0;
    for (CKZRData* o = objects.GetFirst(); o; o = Next(o))
        largest = std::max(largest, o->id);
    m_nextObjectId = static_cast<std::int32_t>(largest + 1);
    if (m_createOverlays)
        m_createOverlays();
    log.PrintW(u"init shader sprite2D");
    log.PrintW(u"init png sprite2D");
    log.PrintW(u"init line");
    // The ground starts with the layout's own textures, whatever an earlier
    // run showed.
    CViewResTextureList* textures = m_layoutTextures;
    if (!textures) {
        m_ownLayoutTextures = std::make_unique<CViewResTextureList>();
        m_ownLayoutTextures->SetResourceList(&m_document.LayoutResources());
        m_ownLayoutTextures->SetDevice(m_device);
        textures = m_ownLayoutTextures.get();
    }
    m_terrain = std::make_unique<CViewTerrain>();
    m_terrain->Init(m_document.Land(), textures);

    m_leftOutTrains.clear();
    for (CKZRData* o = objects.GetFirst(); o; o = Next(o)) {
        if (o->typeCode != kTypeSysTrain)
            continue;
        auto* train = dynamic_cast<CKZRSYSTrain*>(o);
        if (!train || train->cars.empty())
            continue;
        if (train->placed)
            m_trains.push_back(train);
        else
            m_leftOutTrains.push_back(train);
    }
    ReverseRunLists();

    for (CKZRSYSEmitter* emitter : m_emitters)
        m_emitterGrid->Register(emitter);

    ChooseControlledTrain();

    StartTrains(runtime);
    log.PrintW(u"init objlink");

    // The sounds of the layout's resources and of every running train's own
    // go into the bank under their keys; bells, crossings and cars find
    // them through the indexes.
    BuildSoundIndex(m_document.LayoutSoundIndex(), m_document.LayoutResources(), 0);
    for (CKZRSYSTrain* train : m_trains)
        BuildSoundIndex(train->soundIndex, train->resources, train->GetObjectId());
    for (CKZRSYSTrain* train : m_trains)
        runtime.PrepareCarSounds(*train);
    log.PrintW(u"init wave res");

    m_triggers.clear();
    m_soundCandidates.clear();
    m_playedCount = 0;
    m_cycle.reserve(kMaxCycledTrains);
    m_trainWalk.reserve(m_trains.size() + 64);
    m_cameraBelowGround = false;
}

void CViewerWorld::ClearRunLists()
{
    m_trackObjects.clear();
    m_trains.clear(), m_ats.clear(), m_motionPaths.clear(), m_emitters.clear(), m_bells.clear();
    m_cameras.clear(), m_points.clear(), m_crossings.clear(), m_signals.clear(), m_turntables.clear();
    m_billboards.clear(), m_roadVehicles.clear();
}

// The run lists hold the newest first: the last object in document order
// leads.
void CViewerWorld::ReverseRunLists()
{
    std::reverse(m_trackObjects.begin(), m_trackObjects.end());
    std::reverse(m_trains.begin(), m_trains.end());
    std::reverse(m_ats.begin(), m_ats.end());
    std::reverse(m_motionPaths.begin(), m_motionPaths.end());
    std::reverse(m_emitters.begin(), m_emitters.end());
    std::reverse(m_bells.begin(), m_bells.end());
    std::reverse(m_cameras.begin(), m_cameras.end());
    std::reverse(m_points.begin(), m_points.end());
    std::reverse(m_crossings.begin(), m_crossings.end());
    std::reverse(m_signals.begin(), m_signals.end());
    std::reverse(m_turntables.begin(), m_turntables.end());
    std::reverse(m_billboards.begin(), m_billboards.end());
    std::reverse(m_roadVehicles.begin(), m_roadVehicles.end());
}

// A train standing on an ATS at start-up occupies it (and does not fire it
// until it has left): the scan needs the ATS links, so they are made before
// it rather than at the end of the start-up. Then each train's formation is
// kept for the end of the run, its cars placed and its run started.
void CViewerWorld::StartTrains(CViewRuntime& runtime)
{
    LinkATSToRails();
    for (CKZRSYSTrain* train : m_trains)
        ScanATSAtTrain(*train, nullptr);
    m_startFormations.clear();
    for (CKZRSYSTrain* train : m_trains)
        m_startFormations.push_back(StartFormation{train, train->cars});
    for (CKZRSYSTrain* train : m_trains) {
        train->PlaceCars();
        runtime.TrainStart(*train);
    }
}

// The first train that is not a dummy formation is the fallback; the one
// the layout names is the choice. Without a train to control the free
// camera starts, at the stored place when there is one.
void CViewerWorld::ChooseControlledTrain()
{
    CViewRuntime& runtime = GetViewRuntime();
    const DocumentStartSettings& start = m_document.StartSettings();
    CKZRSYSTrain* fallback = nullptr;
    CKZRSYSTrain* chosen = nullptr;
    for (CKZRSYSTrain* train : m_trains) {
        if (train->dummy)
            continue;
        if (!fallback)
            fallback = train;
        if (start.startTrain != 0 && train->GetObjectId() == start.startTrain && !chosen)
            chosen = train;
    }
    if (!chosen)
        chosen = fallback;
    if (chosen && !runtime.IsControllable(*chosen))
        chosen = nullptr;
    if (chosen) {
        m_cameraControl.SetActive(chosen);
        m_cameraControl.SetView(chosen);
    }
    if (start.showSystemCamera || !chosen) {
        const Vec3d eye{start.cameraFrom[0], start.cameraFrom[1], start.cameraFrom[2]};
        const Vec3d target{start.cameraAt[0], start.cameraAt[1], start.cameraAt[2]};
        if (start.startAtSetCoordinates &&
            DistanceSquared(eye, target) > kMinStoredCameraDistance * kMinStoredCameraDistance) {
            m_cameraControl.SetFOV(static_cast<float>(start.fieldOfView));
            m_cameraControl.SetGlobalCameraPos(eye, target);
        }
        m_cameraControl.SetViewGlobal(true);
    }
}

// [SECTION] Start of the run

void CViewerWorld::StartRun()
{
    // The scripts' start sees the run's time 0; the time it takes (the
    // question about a layout's scripts can stay open for minutes, top-level
    // code can be slow) is not time of the run, or the first frame would
    // move every train by it in one step.
    CAppBase::Get()->ResetClock();
    GetViewRuntime().StartScripts(m_document);
    CAppBase::Get()->ResetClock();
    ReportLeftOutTrains();
    m_runStarted = true;
    const DocumentStartSettings& start = m_document.StartSettings();
    if (start.startAts == 0)
        return;
    for (const RunningATS& running : m_ats)
        if (running.ats->GetObjectId() == start.startAts) {
            GetViewRuntime().Exec(*running.ats, nullptr, start.startAtsReversed ? 0 : 1, 1);
            return;
        }
}

// A train whose formation is longer than its track, or that stands where
// there is no rail, does not run; the user is told which one and how many
// of its cars found the track, once the script log has started afresh.
void CViewerWorld::ReportLeftOutTrains()
{
    for (const CKZRSYSTrain* train : m_leftOutTrains) {
        const auto onRail = std::count_if(train->cars.begin(), train->cars.end(),
                                          [](const std::shared_ptr<CTrainCar>& car) { return car->onRail != 0; });
        const std::string line = fmt::format(
            "Left out of the run: train \"{}\" (ID {}), {} of its {} cars on the track", train->nameUtf8,
            train->GetObjectId(), onRail, train->cars.size());
        BootLog().Print("%s", line.c_str());
        GetViewScriptHost().ReportRunProblem(m_document, train->GetObjectId(), line);
    }
}

void CViewerWorld::AddTrain(CKZRSYSTrain* train)
{
    if (train && std::find(m_trains.begin(), m_trains.end(), train) == m_trains.end())
        m_trains.insert(m_trains.begin(), train);
}

// [SECTION] ATS links

// The run keeps each track object's path ATS lists in the object's record (the
// trains read them under their ends); every list starts empty with room for 16.
void CViewerWorld::LinkATSToRails()
{
    for (CKZRData* object : m_trackObjects) {
        ObjectRunState* run = ObjectRecordOf(*object);
        if (!run)
            continue;
        run->pathATS.assign(static_cast<std::size_t>(object->pathCount), {});
        for (auto& links : run->pathATS)
            links.reserve(kATSLinksPerPath);
    }
    CViewRuntime& runtime = GetViewRuntime();
    CObjectGrid* grid = m_document.GetObjectGrid();
    std::vector<TrackPathNear> near;
    for (const RunningATS& running : m_ats) {
        CKZRSYSATS* ats = running.ats;
        if (runtime.GetDetectionMode(*ats) == 0)
            continue;
        const Vec3d* at = ats->GetPosition();
        if (!at || !grid)
            continue;
        ObjectHitList hits;
        grid->CollectAtPoint(*at, hits);
        for (std::size_t i = 0; i < hits.GetCount(); ++i) {
            CKZRData* object = hits.GetObject(i);
            ObjectRunState* run = object == ats || object->pathCount <= 0 ? nullptr : FindObjectRecordOf(*object);
            if (!run)
                continue;
            auto& paths = run->pathATS;
            const double dy = object->position.y - at->y;
            if (!(dy > -kATSLinkHeight && dy < kATSLinkHeight))
                continue;
            near.clear();
            object->FindPathsNear(*at, kATSLinkReach, near);
            for (const TrackPathNear& hit : near)
                if (hit.path >= 0 && static_cast<std::size_t>(hit.path) < paths.size())
                    paths[static_cast<std::size_t>(hit.path)].push_back(PathATS{ats, running.record});
        }
    }
}

const std::vector<PathATS>* CViewerWorld::LinkedATS(const CKZRData* object, int path) const
{
    const ObjectRunState* run = object ? FindObjectRecordOf(*object) : nullptr;
    if (!run || path < 0 || static_cast<std::size_t>(path) >= run->pathATS.size())
        return nullptr;
    return &run->pathATS[static_cast<std::size_t>(path)];
}

std::int32_t CViewerWorld::NextRunId()
{
    return m_document.NextRunId();
}

void CViewerWorld::ScanATSAtTrain(CKZRSYSTrain& train, CKZRSYSTrain* replaced)
{
    if (replaced)
        for (auto& [ats, presence] : m_presence)
            if (presence.lastTrain == replaced)
                presence = ATSPresence{};
    CViewRuntime& runtime = GetViewRuntime();
    if (train.cars.empty())
        return;
    // The ATS under the train are those under its end bogies (the last
    // car's rear one, then the first car's front one), which program ATS
    // detect.
    const TrackPosition* bogies[2] = {&train.cars.back()->tirePositions[1], &train.cars.front()->tirePositions[0]};
    for (const TrackPosition* position : bogies) {
        if (!position->object)
            continue;
        const std::vector<PathATS>* linked = LinkedATS(position->object, position->path);
        if (!linked)
            continue;
        // The bogie stands on an ATS when the track about it, as far as the
        // reach either way, crosses the ATS's line near its height.
        const Vec3d before = position->point - position->segDir * kATSTrainEndReach;
        const Vec3d after = position->point + position->segDir * kATSTrainEndReach;
        for (const PathATS& link : *linked)
            if (runtime.CrossesSegment(*link.ats, link.record, before, after, kATSLinkHeight))
                m_presence[link.ats] = ATSPresence{&train, &train, 1, 1};
    }
}

// [SECTION] Release

void CViewerWorld::ReleaseTrains()
{
    CViewRuntime& runtime = GetViewRuntime();
    for (CKZRSYSTrain* train : m_trains) {
        runtime.ObjectRelease(*train);
        train->soundIndex.Clear();
        train->cars.clear();
    }
    // Trains made during the run (split off) go; the others get their
    // start-up cars back in their start-up order.
    CKZRDataList& objects = *m_document.GetObjectList();
    for (CKZRSYSTrain* train : m_trains) {
        const bool started = std::any_of(m_startFormations.begin(), m_startFormations.end(),
                                         [&](const StartFormation& f) { return f.train == train; });
        if (!started)
            objects.DeleteObject(train);
    }
    for (StartFormation& formation : m_startFormations) {
        CKZRSYSTrain& train = *formation.train;
        train.cars.clear();
        for (const std::shared_ptr<CTrainCar>& car : formation.cars) {
            car->train = &train;
            train.cars.push_back(car);
        }
        train.PlaceCars();
    }
    m_startFormations.clear();
    m_leftOutTrains.clear();
}

void CViewerWorld::SetFocusParams(float focusNear, float focusFar, float outNear, float outFar, float strength)
{
    // NaN goes to the low end, like a value below the range.
    const auto clampTo = [](float value, float low, float high) {
        return value >= low ? (value <= high ? value : high) : low;
    };
    float f = clampTo(focusFar, 0.0001f, 1.0f);
    const float n = clampTo(focusNear, 0.0001f, 1.0f);
    float of = clampTo(outFar, 0.0001f, 1.0f);
    float on = clampTo(outNear, 0.0001f, 1.0f);
    const float s = clampTo(strength, 0.0f, 2.0f);
    if (f > n)
        f = n;
    if (n > on)
        on = n;
    if (of > f)
        of = f;
    m_postEffects.focus[0] = n;
    m_postEffects.focus[1] = f;
    m_postEffects.focus[2] = on;
    m_postEffects.focus[3] = of;
    m_postEffects.blur = s;
}

void CViewerWorld::ViewerRelease()
{
    CAppBase* app = CAppBase::Get();
    CViewRuntime& runtime = GetViewRuntime();
    CAppLog& log = BootLog();
    m_runStarted = false;
    log.PrintW(u"release viewer");
    log.PrintW(u"release python");
    runtime.StopScripts(m_document);
    CrossingGroupRegistry::Clear();

    ReleaseTrains();
    log.PrintW(u"release viewer data");

    CKZRDataList& objects = *m_document.GetObjectList();
    if (app->Settings().viewD3DRelease)
        for (CKZRData* o = objects.GetFirst(); o; o = Next(o))
            runtime.ObjectRestore(*o);
    for (CKZRData* o = objects.GetFirst(); o; o = Next(o))
        runtime.ObjectRelease(*o);
    CKZRSprite::DeleteAll(m_document.SpriteListHead());
    m_document.EndRunState();
    log.PrintW(u"release viewer world");

    if (m_terrain)
        m_terrain->Release();
    m_terrain.reset();
    m_ownLayoutTextures.reset();
    runtime.SkyRelease(m_document);
    if (m_emitterGrid)
        m_emitterGrid->Clear();
    m_emitterGrid.reset();
    CViewLight::ReleaseAll();
    if (m_releaseOverlays)
        m_releaseOverlays();
    log.PrintW(u"release viewer opt data");

    // The indexes hold the bank's entries: they go first.
    m_document.LayoutSoundIndex().Clear();
    GetViewerSound().Release();
    m_soundReady = false;
    app->ReleaseViewerObjects();

    // Nothing of the run may point at a train (or any object) after it: the
    // trains split off during the run are gone.
    m_cameraControl.Release();
    m_trains.clear(), m_ats.clear(), m_motionPaths.clear(), m_emitters.clear(), m_bells.clear();
    m_cameras.clear(), m_points.clear(), m_crossings.clear(), m_signals.clear(), m_turntables.clear();
    m_billboards.clear(), m_roadVehicles.clear(), m_trackObjects.clear();
    m_presence.clear();
    m_follow.clear();
    m_triggers.clear();
    m_soundCandidates.clear();
    m_played.fill(nullptr);
    m_playedCount = 0;
    m_cycle.clear();
    m_trainWalk.clear();
    m_released = true;
    runtime.RunEnded(*this);
    log.PrintW(u"release viewer OK");
}

// [SECTION] Lookups

template <class T>
T* CViewerWorld::FindTyped(std::int32_t id, std::int32_t typeCode) const
{
    CKZRData* object = m_document.GetObjectList()->FindById(static_cast<std::uint32_t>(id));
    return object && object->typeCode == typeCode ? dynamic_cast<T*>(object) : nullptr;
}

CKZRSYSATS* CViewerWorld::FindATS(std::int32_t id) const
{
    return FindTyped<CKZRSYSATS>(id, kTypeSysATS);
}

CKZRSYSBell* CViewerWorld::FindBell(std::int32_t id) const
{
    return FindTyped<CKZRSYSBell>(id, kTypeSysBell);
}

CKZRSYSCamera* CViewerWorld::FindCamera(std::int32_t id) const
{
    return FindTyped<CKZRSYSCamera>(id, kTypeSysCamera);
}

CKZRStructureCrossingQJ* CViewerWorld::FindCrossing(std::int32_t id) const
{
    return FindTyped<CKZRStructureCrossingQJ>(id, kTypeStructureCrossing);
}

CKZRSYSEmitter* CViewerWorld::FindEmitter(std::int32_t id) const
{
    return FindTyped<CKZRSYSEmitter>(id, kTypeSysEmitter);
}

CKZRSYSMotionPath* CViewerWorld::FindMotionPath(std::int32_t id) const
{
    return FindTyped<CKZRSYSMotionPath>(id, kTypeSysMotionPath);
}

CKZRRailPoint* CViewerWorld::FindPoint(std::int32_t id) const
{
    return FindTyped<CKZRRailPoint>(id, kTypeRailPoint);
}

CKZRRailSignal* CViewerWorld::FindSignal(std::int32_t id) const
{
    return FindTyped<CKZRRailSignal>(id, kTypeRailSignal);
}

CKZRRailTurntable* CViewerWorld::FindTurntable(std::int32_t id) const
{
    return FindTyped<CKZRRailTurntable>(id, kTypeRailTurntable);
}

CKZRSYSTrain* CViewerWorld::FindTrain(std::int32_t id) const
{
    for (CKZRSYSTrain* train : m_trains)
        if (train->GetObjectId() == id)
            return train;
    return nullptr;
}

CKZRSYSTrain* CViewerWorld::FindTrainHolding(const CKZRData& object) const
{
    CViewRuntime& runtime = GetViewRuntime();
    for (CKZRSYSTrain* train : m_trains)
        if (runtime.Holds(*train, object))
            return train;
    return nullptr;
}

void CViewerWorld::FindCrossingGroup(std::vector<CKZRStructureCrossingQJ*>& out, const std::u16string& name) const
{
    out.clear();
    for (CKZRStructureCrossingQJ* crossing : m_crossings)
        if (crossing->GetGroupTag() == name)
            out.push_back(crossing);
}

void CViewerWorld::CrossingGroupCTRL(const std::u16string& name, std::int32_t status)
{
    if (status < 0 || status > 2)
        return;
    for (CKZRStructureCrossingQJ* crossing : m_crossings)
        if (crossing->GetGroupTag() == name)
            crossing->SetStatus(status);
}

CKZRSYSTrain* CViewerWorld::GetFollowedTrain(const CKZRSYSCamera* camera) const
{
    auto found = m_follow.find(camera);
    return found == m_follow.end() ? nullptr : found->second.train;
}

// [SECTION] What the simulation asks of the drawn world

CRunSky& CViewerWorld::Sky()
{
    return GetViewSky();
}

const CTrainDriveInput& CViewerWorld::DriveInput() const
{
    return ViewerDriveInput();
}

RunParticleTexture CViewerWorld::ParticleTexture(const CKZRSYSEmitter& emitter) const
{
    // A picture of the layout's own resources when the emitter names one;
    // when the layout has no such picture, the built-in texture of the
    // emitter's system index, so the particles still show.
    CXTexture* texture = nullptr;
    const std::int32_t custom = emitter.params.basic.customTextureId;
    if (custom != 0 && m_layoutTextures) {
        texture = m_layoutTextures->FindTexture(custom);
        if (!texture)
            BootLog().Print("emitter %u: no picture %d in the layout's resources, the built-in texture is used\n",
                            emitter.id, custom);
    }
    if (!texture) {
        const std::int32_t index = emitter.params.basic.systemTexture;
        if (index >= 0 && index < CAppBase::kEmitterTextureCount)
            texture = GetEmitterTexture(*CAppBase::Get(), index);
    }
    RunParticleTexture out;
    if (texture) {
        out.texture = texture;
        out.width = float(texture->GetWidth());
        out.height = float(texture->GetHeight());
    }
    return out;
}

namespace {

// A copy of the part's structure model under the tag that the world owns
// and frees; null when the part has none there.
CPRMStructure* CopyStructureModel(const CKZRParts& part, std::uint32_t tag, ObjectModelPtr& owner)
{
    const CPartModels* models = part.GetModels();
    const auto* source = models ? static_cast<const CPRMStructure*>(models->GetSlotModel(tag)) : nullptr;
    if (!source)
        return nullptr;
    auto* model = new CPRMStructure(*source);
    owner = ObjectModelPtr(model, [](PartModelHandle made) { delete static_cast<CPRMStructure*>(made); });
    return model;
}

} // namespace

ObjectModelPtr CViewerWorld::StretchedModel(const CKZRParts& part, std::uint32_t tag, float rise)
{
    ObjectModelPtr copy(nullptr, nullptr);
    if (CPRMStructure* model = CopyStructureModel(part, tag, copy)) {
        if (part.slopeMode == 1)
            model->Slope(part.slopeOrigin, part.slopeLength, rise);
        else
            model->Spiral(part.slopeOrigin, part.slopeLength, part.slopeValue, rise);
    }
    return copy;
}

ObjectModelPtr CViewerWorld::BentModel(const CKZRParts& part, int slot, const RunModelBend& bend)
{
    ObjectModelPtr copy(nullptr, nullptr);
    if (slot < 0 || slot >= kStructureSlotCount)
        return copy;
    if (CPRMStructure* model = CopyStructureModel(part, kStructureSlotTags[slot], copy)) {
        if (bend.rise != 0.0f)
            model->Slope(0.0f, part.nominalLength, bend.rise);
        // A curve or length the bend cannot use leaves the copy straight.
        model->Bend(bend.ends, bend.controls, bend.samples, part.nominalLength);
    }
    return copy;
}

std::int32_t CViewerWorld::PartSoundKey(const CKZRParts& part) const
{
    const StructurePartModels* models = GetStructureModels(part);
    return models && models->set.hasSound ? models->set.sound : 0;
}

void CViewerWorld::SetTerrainTexture(std::int32_t layer, std::int32_t resourceId)
{
    if (m_terrain)
        m_terrain->SetTexture(layer, resourceId);
}

void CViewerWorld::ResetTerrainTexture(std::int32_t layer)
{
    if (m_terrain)
        m_terrain->ResetTexture(layer);
}
