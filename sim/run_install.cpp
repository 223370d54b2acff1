#include "sim/run_install.h"

#include <cstdint>

#include "layout/document/document_run.h"
#include "layout/objects/base/layout_object.h"
#include "sim/base_behaviour.h"
#include "sim/layout_executor.h"

namespace {
CBaseRunBehaviour g_baseBehaviour;
CLayoutExecutor g_layoutExecutor;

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
    for (std::int32_t type : kObjectTypes)
        SetObjectRunBehaviour(type, &g_baseBehaviour);
    SetLayoutCommandExecutor(&g_layoutExecutor);
}

void RemoveSimRuntime()
{
    for (std::int32_t type : kObjectTypes)
        SetObjectRunBehaviour(type, nullptr);
    SetLayoutCommandExecutor(nullptr);
    g_layoutExecutor.SetServices(nullptr);
}

CLayoutExecutor& SimLayoutExecutor()
{
    return g_layoutExecutor;
}
