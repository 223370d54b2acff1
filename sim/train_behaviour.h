#pragma once
// CTrainRunBehaviour: a train while the viewer runs the layout, the
// behaviour the run installs for the train's type code. It hands each step
// to the part that owns it: the start and end of the run, the motion of
// every frame and the operated train's notice to the train's motion
// (train_motion.h), its keys and pad to the driving (train_driving.h), its
// event commands to the train's command table (train_commands.h) and the
// view from the train to its camera modes (train_cameras.h).
#include <cstdint>

#include "layout/objects/trains/train.h"
#include "sim/typed_behaviour.h"

class CTrainRunBehaviour : public CTypedRunBehaviour<CKZRSYSTrain> {
public:
    void OnInit(CKZRSYSTrain& train) override;
    void OnRelease(CKZRSYSTrain& train) override;
    void OnFrame(CKZRSYSTrain& train, double time) override;
    void OnActive(CKZRSYSTrain& train, bool active) override;
    bool OnFocusKeys(CKZRSYSTrain& train) override;
    bool OnCommand(CKZRSYSTrain& train, const ATSRunCommand& command, std::int32_t value) override;
    void OnViewPoint(CKZRSYSTrain& train, Vec3d& eye, Vec3d& target, Vec3d& up, float& fieldOfView) override;
    bool OnViewControl(CKZRSYSTrain& train) override;
};
