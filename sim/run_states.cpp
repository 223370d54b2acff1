// The store of what the objects keep while a layout runs.
#include "sim/run_states.h"

#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/system/sys_bell.h"
#include "layout/objects/system/sys_camera.h"

CRunStates::CRunStates(CObjectRunHost& document) : CRunStates(document, nullptr)
{
}

CRunStates::CRunStates(CObjectRunHost& document, CSimRun* run) : m_document(document), m_run(run)
{
    m_document.SetRun(this);
}

CRunStates::~CRunStates()
{
    if (m_document.GetRun() == this)
        m_document.SetRun(nullptr);
}

// [SECTION] Ground cameras

CameraRunState& CRunStates::Camera(const CKZRSYSCamera& camera)
{
    return m_cameras[&camera];
}

CameraRunState* CRunStates::FindCamera(const CKZRSYSCamera& camera)
{
    auto found = m_cameras.find(&camera);
    return found == m_cameras.end() ? nullptr : &found->second;
}

const CameraRunState* CRunStates::FindCamera(const CKZRSYSCamera& camera) const
{
    auto found = m_cameras.find(&camera);
    return found == m_cameras.end() ? nullptr : &found->second;
}

// [SECTION] Motion paths

MotionPathRunState* CRunStates::FindMotionPath(const CKZRSYSMotionPath& path)
{
    auto found = m_motionPaths.find(&path);
    return found == m_motionPaths.end() ? nullptr : &found->second;
}

// [SECTION] Bells

BellRunState& CRunStates::Bell(const CKZRSYSBell& bell)
{
    return m_bells[&bell];
}

BellRunState* CRunStates::FindBell(const CKZRSYSBell& bell)
{
    auto found = m_bells.find(&bell);
    return found == m_bells.end() ? nullptr : &found->second;
}

// [SECTION] Places

Vec3d* CRunStates::RunningPlace(const CKZRData& object)
{
    if (!m_cameras.empty()) {
        auto camera = m_cameras.find(&object);
        if (camera != m_cameras.end())
            return camera->second.running ? &camera->second.position : nullptr;
    }
    if (!m_bells.empty()) {
        auto bell = m_bells.find(&object);
        if (bell != m_bells.end())
            return bell->second.running ? &bell->second.position : nullptr;
    }
    return nullptr;
}

// [SECTION] Finding the store

CRunStates* RunStatesOf(CObjectRunHost* document)
{
    return document ? static_cast<CRunStates*>(document->GetRun()) : nullptr;
}

CRunStates* RunStatesOf(const CKZRData& object)
{
    return RunStatesOf(object.document);
}
