// A train while the viewer runs the layout: each step handed to its part.
#include "sim/train_behaviour.h"

#include "sim/train_cameras.h"
#include "sim/train_commands.h"
#include "sim/train_driving.h"
#include "sim/train_motion.h"

void CTrainRunBehaviour::OnInit(CKZRSYSTrain& train)
{
    CBaseRunBehaviour::ViewerInit(train);
    CTrainMotion::StartRun(train);
    CTrainDriving::SetTrainNumberWide(train, train.trainNumber);
}

void CTrainRunBehaviour::OnRelease(CKZRSYSTrain& train)
{
    CTrainMotion::EndRun(train);
    CBaseRunBehaviour::ViewerRelease(train);
}

void CTrainRunBehaviour::OnFrame(CKZRSYSTrain& train, double)
{
    train.ProcessCommands();
    // The cars are updated once a frame, by the viewer's car step
    // (UpdateCars), after contacts, ATS, commands and scripts have moved or
    // changed them.
    CTrainMotion::UpdateMotion(train);
}

void CTrainRunBehaviour::OnActive(CKZRSYSTrain& train, bool active)
{
    CTrainMotion::NotifyActive(train, active);
}

bool CTrainRunBehaviour::OnFocusKeys(CKZRSYSTrain& train)
{
    return CTrainDriving::ProcessFocusKeys(train);
}

bool CTrainRunBehaviour::OnCommand(CKZRSYSTrain& train, const ATSRunCommand& command, std::int32_t)
{
    return ExecTrainCommand(train, command);
}

void CTrainRunBehaviour::OnViewPoint(CKZRSYSTrain& train, Vec3d& eye, Vec3d& target, Vec3d& up, float& fieldOfView)
{
    if (!CTrainCameras::GetViewPoint(train, eye, target, up, fieldOfView))
        CBaseRunBehaviour::GetViewPoint(train, eye, target, up, fieldOfView);
}

bool CTrainRunBehaviour::OnViewControl(CKZRSYSTrain& train)
{
    return CTrainCameras::UpdateViewControl(train);
}
