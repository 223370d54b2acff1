#include "sim/sim_view_runtime.h"

#include "layout/objects/system/sys_ats.h"
#include "layout/objects/trains/train.h"
#include "sim/layout_executor.h"
#include "sim/run_install.h"
#include "sim/train_motion.h"
#include "viewer/viewer_world.h"

namespace {

CViewerWorld* g_world = nullptr;

// The layout's calls of an ATS, answered by the running world.
class CWorldLayoutServices : public CLayoutRunServices {
public:
    bool HasATS(std::int32_t atsId) override { return g_world && g_world->FindATS(atsId); }
    void RunATS(std::int32_t atsId, std::int32_t trainId) override
    {
        if (!g_world)
            return;
        if (trainId != 0) {
            g_world->CallATS(trainId, atsId);
            return;
        }
        if (CKZRSYSATS* ats = g_world->FindATS(atsId))
            GetViewRuntime().Exec(*ats, nullptr, 1, 1);
    }
};

CWorldLayoutServices g_worldServices;

} // namespace

CViewerWorld* SimRunWorld()
{
    return g_world;
}

void CSimViewRuntime::RunStarting(CViewerWorld& world)
{
    g_world = &world;
    SimLayoutExecutor().SetServices(&g_worldServices);
}

void CSimViewRuntime::RunEnded(CViewerWorld& world)
{
    if (g_world != &world)
        return;
    g_world = nullptr;
    SimLayoutExecutor().SetServices(nullptr);
    CTrainRunBehaviour::RestoreCarTurns();
    // Trains split off during the run are gone.
    m_contacts = TrainContactTable{};
    m_contactStep = false;
}

int CSimViewRuntime::GetDetectionMode(const CKZRSYSATS& ats)
{
    return ats.newEngine != 0 ? 1 : 0;
}

void CSimViewRuntime::TrainBeginFrame(CKZRSYSTrain& train)
{
    CTrainRunBehaviour::BeginFrame(train);
}

double CSimViewRuntime::GetSpeed(const CKZRSYSTrain& train)
{
    return train.motion.factor;
}

void CSimViewRuntime::Halt(CKZRSYSTrain& train, int mode)
{
    CTrainRunBehaviour::Halt(train, mode);
    if (m_contactStep)
        m_contacts.Refresh(train);
}

void CSimViewRuntime::ClearAutoSpeed(CKZRSYSTrain& train)
{
    CTrainRunBehaviour::StopCruiseControl(train);
}

void CSimViewRuntime::UpdateCars(CKZRSYSTrain& train)
{
    CTrainRunBehaviour::UpdateCars(train);
}

void CSimViewRuntime::TrainStart(CKZRSYSTrain& train)
{
    CTrainRunBehaviour::ApplyStartOptions(train);
}

void CSimViewRuntime::BeginContactStep(const std::vector<CKZRSYSTrain*>& trains)
{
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
        return CTrainRunBehaviour::CheckCollision(train, kind, m_contacts);
    return CTrainRunBehaviour::CheckCollision(train, kind);
}

HRESULT CSimViewRuntime::Couple(CKZRSYSTrain& moving, CKZRSYSTrain& found, bool frontToFront)
{
    const HRESULT result = CTrainRunBehaviour::Couple(moving, found, frontToFront);
    if (m_contactStep) {
        m_contacts.Refresh(moving);
        m_contacts.Refresh(found);
    }
    return result;
}
