#pragma once
// CBaseRunBehaviour: what every layout object does while the viewer runs
// the layout, unless its type's behaviour replaces a step: prepare the run
// (lock, underground weights and flag, height-stretched models, template
// lights, queue, status values, saved state), put the saved state back at its end, run its due
// commands each frame, and carry out the commands every object knows (the
// status operators of the three scopes, copies between scopes, its id, its
// lock). A type's own behaviour derives from it and offers each command to
// ExecBaseCommand first.
#include <cstdint>

#include "layout/objects/base/run/object_run.h"

class CBaseRunBehaviour : public CObjectRunBehaviour {
public:
    void ViewerInit(CKZRData& object) override;
    void ViewerRelease(CKZRData& object) override;
    void ViewerRestore(CKZRData& object) override;
    void ViewerFrame(CKZRData& object, double time) override;
    void GetViewPoint(CKZRData& object, Vec3d& eye, Vec3d& target, Vec3d& up, float& fieldOfView) override;
    bool PostCommand(CKZRData& object, const ATSRunCommand* command, std::int32_t value) override;
    bool ExecCommand(CKZRData& object, const ATSRunCommand& command, std::int32_t value) override;
    void ProcessCommands(CKZRData& object) override;
    void ResetStoreCMD(CKZRData& object) override;

    // The base executor: true when the code is one every object knows (a
    // code that needs a program ATS counts as handled without one, and
    // does nothing).
    static bool ExecBaseCommand(CKZRData& object, const ATSRunCommand& command, std::int32_t value);

    // The steps of ViewerInit, for the tests and the types that repeat one.
    static void ComputeUndergroundWeights(CKZRData& object);
    static std::int32_t ComputeUndergroundFlag(CKZRData& object);
    static void PlaceTemplateLights(CKZRData& object);
    // The object's own copies of its part's models 0x1400, 0x1401, 0x1403
    // and 0x2009, for parts whose objects have their own: made again and
    // raised by the difference of the object's two heights with the part's
    // slope rule (none when the heights are equal); dropped at the run's end.
    static void BuildStretchedModels(CKZRData& object);
    static void DropStretchedModels(CKZRData& object);
};

// The viewer clock of the object's document, in seconds (0 without one).
double ObjectRunTime(const CKZRData& object);
