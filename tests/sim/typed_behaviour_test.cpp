// The behaviour installed for a kind takes only objects of that kind's
// class: an object whose class is not the one its type code names gets
// what every object gets, and nothing of the kind's own.
#include <gtest/gtest.h>

#include <cstdint>

#include "layout/objects/base/object/layout_object.h"
#include "sim/ats_behaviour.h"
#include "sim/camera_run.h"
#include "sim/crossing_run.h"
#include "sim/emitter_run.h"
#include "sim/motion_path_run.h"
#include "sim/object_run_record.h"
#include "sim/run_fixture.h"
#include "sim/track_run.h"
#include "sim/train_motion.h"

namespace kzr_test {
namespace {

constexpr std::int32_t kLockCommand = 0x19202;
constexpr std::int32_t kTrainStop = 0x3004;

TEST(TypedRunBehaviour, AnObjectOfAnotherClassGetsOnlyWhatEveryObjectGets)
{
    RunDocument document;
    struct Case {
        std::int32_t typeCode;
        std::int32_t kindCommand; // 0: the kind has no command of its own
    };
    const Case cases[] = {
        {kTypeRailPoint, CPointRunBehaviour::kSwitchNext},
        {kTypeRailSignal, 0x2011},
        {kTypeRailTurntable, CTurntableRunBehaviour::kTurn},
        {kTypeRailFlexible, 0},
        {kTypeSysATS, 0},
        {kTypeStructureCrossing, CCrossingRunBehaviour::kOpenClose},
        {kTypeSysBell, CBellRunBehaviour::kPlay},
        {kTypeSysMotionPath, CMotionPathRunBehaviour::kStart},
        {kTypeSysCamera, CCameraRunBehaviour::kActivate},
        {kTypeStructureCar, 0},
        {kTypeSysEmitter, CEmitterRunBehaviour::kStart},
        {kTypeSysTrain, kTrainStop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeCode);
        CKZRData plain;
        plain.typeCode = c.typeCode;
        plain.SetDocument(&document);
        CObjectRunBehaviour& behaviour = ObjectRunBehaviour(c.typeCode);
        behaviour.ViewerInit(plain);
        behaviour.ViewerFrame(plain, 0.0);
        behaviour.NotifyActive(plain, true);
        EXPECT_FALSE(behaviour.ProcessFocusKeys(plain));
        EXPECT_FALSE(behaviour.UpdateViewControl(plain));
        if (c.kindCommand != 0) {
            EXPECT_FALSE(behaviour.ExecCommand(plain, Command(c.kindCommand, {}), 0));
        }
        // The commands every object knows still run: a program ATS's lock.
        EXPECT_TRUE(behaviour.ExecCommand(plain, Command(kLockCommand, {}, true, 77), 0));
        EXPECT_EQ(GetLockOwner(plain), 77);
        behaviour.ViewerRelease(plain);
    }
}

} // namespace
} // namespace kzr_test
