/*
 * Connects the simulation to the layout's hooks and takes it out again. One object per behaviour
 * serves all layout objects of its type, so what belongs to a single object cannot live in its
 * members. InstallSimRuntime registers the base behaviour for the listed types, puts the special
 * ones over it and then sets the other hooks; RemoveSimRuntime sets those hooks back to null.
 */
#include "sim/run_install.h"

#include <cstdint>

#include "layout/document/core/document_run.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/structures/structure_crossing.h"
#include "sim/ats_behaviour.h"
#include "sim/base_behaviour.h"
#include "sim/camera_run.h"
#include "sim/car_run.h"
#include "sim/crossing_run.h"
#include "sim/emitter_run.h"
#include "sim/layout_executor.h"
#include "sim/motion_path_run.h"
#include "sim/sim_view_runtime.h"
#include "sim/structure_run.h"
#include "sim/track_run.h"
#include "sim/train_behaviour.h"
#include "sim/train_motion.h"

namespace {
// The hooks are given the plain addresses of these objects, so they have to live as long as
// anything can still call through the hooks.
CBaseRunBehaviour g_baseBehaviour;
CEmitterRunBehaviour g_emitterBehaviour;
CRunWeatherHost g_weatherHost;
CATSRunBehaviour g_atsBehaviour;
CTrainRunBehaviour g_trainBehaviour;
CPointRunBehaviour g_pointBehaviour;
CSignalRunBehaviour g_signalBehaviour;
CTurntableRunBehaviour g_turntableBehaviour;
CFlexibleRunBehaviour g_flexibleBehaviour;
CCrossingRunBehaviour g_crossingBehaviour;
CBellRunBehaviour g_bellBehaviour;
CSimViewRuntime g_viewRuntime;
CMotionPathRunBehaviour g_motionPathBehaviour;
CCameraRunBehaviour g_cameraBehaviour;
CBillboardRunBehaviour g_billboardBehaviour;
CRoadVehicleRunBehaviour g_roadVehicleBehaviour;

// Both functions walk this list. A type with its own behaviour must be here too, or
// RemoveSimRuntime would leave its behaviour registered.
constexpr std::int32_t kObjectTypes[] = {
    kTypeData,          kTypeRail,
    kTypeRailFlexible,  kTypeRailPoint,
    kTypeRailSignal,    kTypeRailTurntable,
    kTypeRailVariable,  kTypeStructureBillboard,
    kTypeStructureCar,  kTypeStructureCrossing,
    kTypeStructurePier, kTypeSysATS,
    kTypeSysBell,       kTypeSysCamera,
    kTypeSysEmitter,    kTypeSysFeeder,
    kTypeSysMotionPath, kTypeSysTrain,
};
} // namespace

void InstallSimRuntime()
{
    // Has to come before the calls below: run after them, it would put the base behaviour back
    // over the special ones.
    for (std::int32_t type : kObjectTypes)
        SetObjectRunBehaviour(type, &g_baseBehaviour);
    SetObjectRunBehaviour(kTypeSysTrain, &g_trainBehaviour);
    SetObjectRunBehaviour(kTypeRailPoint, &g_pointBehaviour);
    SetObjectRunBehaviour(kTypeRailSignal, &g_signalBehaviour);
    SetObjectRunBehaviour(kTypeRailTurntable, &g_turntableBehaviour);
    SetObjectRunBehaviour(kTypeRailFlexible, &g_flexibleBehaviour);
    SetObjectRunBehaviour(kTypeSysATS, &g_atsBehaviour);
    SetObjectRunBehaviour(kTypeStructureCrossing, &g_crossingBehaviour);
    SetObjectRunBehaviour(kTypeSysBell, &g_bellBehaviour);
    SetCrossingStatusHandler(&SetRunCrossingStatus);
    SetObjectRunBehaviour(kTypeSysMotionPath, &g_motionPathBehaviour);
    SetObjectRunBehaviour(kTypeSysCamera, &g_cameraBehaviour);
    SetObjectRunBehaviour(kTypeStructureBillboard, &g_billboardBehaviour);
    SetObjectRunBehaviour(kTypeStructureCar, &g_roadVehicleBehaviour);
    SetObjectRunBehaviour(kTypeSysEmitter, &g_emitterBehaviour);
    SetSkyWeatherHost(&g_weatherHost);
    SetLayoutCommandExecutor(&SimLayoutExecutor());
    SetViewRuntime(&g_viewRuntime);
    CCarRun::Install();
}

void RemoveSimRuntime()
{
    SetSkyWeatherHost(nullptr);
    for (std::int32_t type : kObjectTypes)
        SetObjectRunBehaviour(type, nullptr);
    SetCrossingStatusHandler(nullptr);
    SetLayoutCommandExecutor(nullptr);
    // InstallSimRuntime does not set the services, so they must be given again after a new
    // install.
    SimLayoutExecutor().SetServices(nullptr);
    SetViewRuntime(nullptr);
    CCarRun::Remove();
}
