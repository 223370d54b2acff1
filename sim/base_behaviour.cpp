/*
 * Gives a layout object its default behaviour while the viewer runs. ViewerInit fills the object's
 * run record with lighting data, stretched models, lamps and the state to put back, and
 * ViewerRelease restores that state. In between, posted commands go into the record's queue, and
 * ProcessCommands hands those that are due to the object's ExecCommand, both on posting and every
 * frame. ExecBaseCommand is the common end of that path: it handles status operators, copies
 * between data and common status, the parts id and the object lock.
 */
#include "sim/base_behaviour.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/math/geometry.h"
#include "layout/objects/base/ats/event_command.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/parts/parts.h"
#include "sim/command_params.h"
#include "sim/object_run_record.h"
#include "sim/run_world.h"
#include "sim/sim_run.h"
#include "sim/status_operators.h"

namespace {

// Build and drop walk this same list, so a tag added here is both set and cleared.
constexpr std::uint32_t kStretchedModelTags[] = {0x1400, 0x1401, 0x1403, 0x2009};

enum BaseCode : std::int32_t {
    kDataFromCommon = 0x19120,
    kCommonFromData = 0x19121,
    kGetPartsId = 0x19141,
    kLock = 0x19202,
    kUnlock = 0x19203,
};

// Tells which commands work only from a program run, where AddCommand has set programFlag. Status
// operators need it for process scope alone, as the process status table belongs to the run.
bool NeedsProgramFlag(std::int32_t code, StatusScope scope, bool isStatusOperator)
{
    if (isStatusOperator)
        return scope == StatusScope::Process;
    return code == kGetPartsId || code == kLock || code == kUnlock;
}

// The land height the object's document gives (flat 0 without one).
float LandHeight(const CKZRData& object, double x, double z)
{
    return object.document ? object.document->GetLandHeight(x, z) : 0.0f;
}

} // namespace

double ObjectRunTime(const CKZRData& object)
{
    return object.document ? object.document->GetRunTime() : 0.0;
}

// [SECTION] Run start and end

void CBaseRunBehaviour::ComputeUndergroundWeights(CKZRData& object)
{
    // Gives each path point a weight from 0 to 1 for the underground light. Only the two ends are
    // tested against the land; the points between are interpolated by index, not by distance. With
    // the first of five points under and the last one out, the weights are 1, 0.75, 0.5, 0.25 and
    // 0.
    ObjectRunState& run = ObjectRecordOrBlank(object);
    run.undergroundWeights.clear();
    if (!object.undergroundLight || !object.paths)
        return;
    run.undergroundWeights.resize(static_cast<std::size_t>(std::max(object.pathCount, 0)));
    for (std::int32_t p = 0; p < object.pathCount; ++p) {
        const TrackPath& path = object.paths[p];
        // pointCount and the vector's size may differ, so the smaller one bounds the access; the
        // last point is therefore taken at n - 1 and not from back().
        const std::size_t n = std::min(path.points.size(), static_cast<std::size_t>(std::max(path.pointCount, 0)));
        // Such a path keeps an empty weight list, which also keeps n - 1 from being zero in the
        // division below.
        if (n < 2)
            continue;
        const Vec3d& first = path.points.front();
        const Vec3d& last = path.points[n - 1];
        // Compared in single precision, as the land heights are.
        const float start = LandHeight(object, first.x, first.z) + 6.0f > static_cast<float>(first.y) ? 1.0f : 0.0f;
        // An end counts as underground up to 6 above the land: with land at 10, a height of 15
        // gives 1 and a height of 16 gives 0.
        const float end = LandHeight(object, last.x, last.z) + 6.0f > static_cast<float>(last.y) ? 1.0f : 0.0f;
        std::vector<float>& weights = run.undergroundWeights[static_cast<std::size_t>(p)];
        weights.resize(n);
        for (std::size_t k = 0; k < n; ++k)
            weights[k] = start + (end - start) * static_cast<float>(k) / static_cast<float>(n - 1);
    }
}

// Returns 1 only if the land lies strictly above all joints, or above the object's position when
// it has none. Unlike the weights, this test has no margin of 6.
std::int32_t CBaseRunBehaviour::ComputeUndergroundFlag(CKZRData& object)
{
    if (!object.undergroundLight)
        return 0;
    if (object.jointCount > 0 && object.joints) {
        for (std::int32_t j = 0; j < object.jointCount; ++j) {
            const Vec3d& at = object.joints[j].position;
            if (!(static_cast<double>(LandHeight(object, at.x, at.z)) > at.y))
                return 0;
        }
        return 1;
    }
    return static_cast<double>(LandHeight(object, object.position.x, object.position.z)) > object.position.y ? 1 : 0;
}

// Gives a part with per-object models its own copies, stretched by the height difference between
// the object's two ends.
void CBaseRunBehaviour::BuildStretchedModels(CKZRData& object)
{
    const CKZRParts* part = object.part;
    if (!part || !part->perObjectModels)
        return;
    // Dropped before the checks below, so that an object that is level now does not keep copies
    // from an earlier height.
    DropStretchedModels(object);
    const float d = static_cast<float>(object.secondHeight() - object.position.y);
    CRunWorld* world = RunWorldOf(object);
    if (d == 0.0f || !std::isfinite(d) || !part->GetModels() || !world)
        return;
    for (std::uint32_t tag : kStretchedModelTags) {
        ObjectModelPtr copy = world->StretchedModel(*part, tag, d);
        if (copy)
            object.SetOwnModel(tag, std::move(copy));
    }
}

void CBaseRunBehaviour::DropStretchedModels(CKZRData& object)
{
    if (!object.part || !object.part->perObjectModels)
        return;
    for (std::uint32_t tag : kStretchedModelTags)
        object.SetOwnModel(tag, ObjectModelPtr(nullptr, nullptr));
}

// Turns the part's lamps into lights at their place in the layout. It reads run.underground, so
// ComputeUndergroundFlag must have run before.
void CBaseRunBehaviour::PlaceTemplateLights(CKZRData& object)
{
    ObjectRunState& run = ObjectRecordOrBlank(object);
    run.lights.clear();
    const CKZRParts* part = object.part;
    if (!part)
        return;
    // A sloped part's models are stretched by the height difference of its
    // two ends; its lights follow the same rule.
    const float d = part->slopedFlag ? static_cast<float>(object.secondHeight() - object.position.y) : 0.0f;
    const double radians = object.rotation * kDegreesToRadians;
    auto place = [&](float x, float y, float z) {
        double height = y;
        if (d != 0.0f) {
            // Straight slope: the rise grows linearly with x. With origin 0, length 100 and d =
            // 10, a lamp at x = 50 is raised by 5.
            if (part->slopeMode == 1) {
                if (part->slopeLength != 0.0f)
                    height = (x - part->slopeOrigin) / part->slopeLength * d + y;
            } else {
                // Curved slope: the rise follows the angle around the point (slopeOrigin,
                // slopeLength) as a share of slopeValue degrees. With slopeValue 90 and d = 8, a
                // lamp at 45 degrees is raised by 4.
                const double vx = x - part->slopeOrigin;
                const double vz = part->slopeLength - z;
                const double length = std::sqrt(vx * vx + vz * vz);
                // Rounding can push the quotient slightly past 1, for which acos would return NaN;
                // the clamp prevents that.
                const double c = length > 0.0 ? std::clamp(vz / length, -1.0, 1.0) : 0.0;
                const double p3 = part->slopeValue * kDegreesToRadians;
                if (p3 != 0.0)
                    height = y + std::acos(c) / p3 * d;
            }
        }
        // The part's z axis runs opposite to the layout's, so z is negated before turning and
        // moving. Spot directions get the same negation and turn, but no shift.
        return RotateY(Vec3d{x, height, -static_cast<double>(z)}, radians) + object.position;
    };
    for (const PartPointLight& source : part->pointLights) {
        ObjectRunLight light;
        light.position = place(source.x, source.y, source.z);
        std::copy(source.colour, source.colour + 4, light.colour);
        light.range = source.range;
        // A lamp whose own flag is off still burns when the object lies underground.
        light.enabled = source.kindFlag != 0 || run.underground == 1;
        run.lights.push_back(light);
    }
    for (const PartSpotLight& source : part->spotLights) {
        ObjectRunLight light;
        light.spot = true;
        light.position = place(source.x, source.y, source.z);
        light.direction = RotateY(Vec3d{source.direction[0], source.direction[1], -source.direction[2]}, radians);
        std::copy(source.colour, source.colour + 4, light.colour);
        light.range = source.range;
        light.enabled = source.flag != 0 || run.underground == 1;
        run.lights.push_back(light);
    }
    // Each lamp lights the scene through the run's light list.
    const float none[4] = {};
    for (ObjectRunLight& light : run.lights) {
        light.handle = CViewLight::Create();
        CViewLight* scene = CViewLight::Get(light.handle);
        // Without a scene light the lamp stays in the run's list but lights nothing.
        if (!scene)
            continue;
        if (light.spot)
            scene->SetupSpot(light.position, light.colour, none, light.range, light.direction, 0.0, false);
        else
            scene->Setup(light.position, light.colour, none, light.range, false);
        scene->enabled = light.enabled ? 1 : 0;
    }
}

// An object without a part only has its lock cleared. Nothing is marked as saved for it here, so
// this call gives ViewerRelease nothing to put back.
void CBaseRunBehaviour::ViewerInit(CKZRData& object)
{
    ObjectRunState& run = ObjectRecordOrBlank(object);
    run.lockOwner = 0;
    if (!object.part)
        return;
    ComputeUndergroundWeights(object);
    run.underground = ComputeUndergroundFlag(object);
    BuildStretchedModels(object);
    PlaceTemplateLights(object);
    run.queue.Clear();
    run.status.Clear();
    run.visible = object.hideModel == 0;
    // Saved at the start because commands may change the route setting and the rotations during
    // the run.
    run.savedStateIndex = object.routeSetting;
    run.savedRotation[0] = object.rotation;
    run.savedRotation[1] = object.rotationZ;
    run.saved = true;
    run.userFunction.clear();
    run.userModule.clear();
}

void CBaseRunBehaviour::ViewerRelease(CKZRData& object)
{
    ObjectRunState& run = ObjectRecordOrBlank(object);
    run.status.Clear();
    DropStretchedModels(object);
    // Only what this run saved is put back: an object made during the run
    // or never started keeps its state.
    if (!run.saved)
        return;
    // Cleared so that a second release does not write the old values over later changes.
    run.saved = false;
    object.routeSetting = run.savedStateIndex;
    object.rotation = run.savedRotation[0];
    object.rotationZ = run.savedRotation[1];
}

void CBaseRunBehaviour::ViewerRestore(CKZRData& object)
{
    if (object.part)
        object.part->ReleaseModelBuffers();
}

void CBaseRunBehaviour::ViewerFrame(CKZRData& object, double)
{
    object.ProcessCommands();
}

// The eye stands at a fixed offset in layout axes, 150 along z and 40 up, and does not turn with
// the object's rotation.
void CBaseRunBehaviour::GetViewPoint(CKZRData& object, Vec3d& eye, Vec3d& target, Vec3d& up, float& fieldOfView)
{
    const Vec3d& at = *object.GetPosition();
    target = at;
    eye = at + Vec3d{-20.0, 40.0, 150.0};
    up = Vec3d{0.0, 1.0, 0.0};
    fieldOfView = 45.0f;
}

// [SECTION] Commands

bool CBaseRunBehaviour::PostCommand(CKZRData& object, const ATSRunCommand* command, std::int32_t value)
{
    if (!CommandQueueOf(object).Push(command, value, ObjectRunTime(object)))
        return false;
    // Drains the queue at once, so a command that is already due runs before this returns and need
    // not wait for the next frame. False means that the queue refused the command.
    object.ProcessCommands();
    return true;
}

void CBaseRunBehaviour::ProcessCommands(CKZRData& object)
{
    // Most objects have nothing queued in most frames: they need no clock.
    ObjectRunState* run = FindObjectRecordOf(object);
    if (!run || run->queue.Empty())
        return;
    // The clock stands still within a frame; the record stays where it is
    // while the run lasts.
    const double now = ObjectRunTime(object);
    ATSRunCommand record;
    // Each command is taken out of the queue into a local record before it runs. A command posted
    // to this object meanwhile can therefore be picked up in the same call if it is due.
    while (run->queue.TakeDue(now, record))
        object.ExecCommand(record, record.value);
}

void CBaseRunBehaviour::ResetStoreCMD(CKZRData& object)
{
    CommandQueueOf(object).Clear();
}

bool CBaseRunBehaviour::ExecCommand(CKZRData& object, const ATSRunCommand& command, std::int32_t value)
{
    return ExecBaseCommand(object, command, value);
}

// False means that the code is not a base command. True means that it was recognised, even if
// nothing changed because a parameter was bad or the program flag was missing.
bool CBaseRunBehaviour::ExecBaseCommand(CKZRData& object, const ATSRunCommand& command, std::int32_t)
{
    StatusScope scope = StatusScope::Common;
    int offset = 0;
    const bool isOperator = DecodeStatusOperator(command.code, scope, offset);
    if (!isOperator && command.code != kDataFromCommon && command.code != kCommonFromData &&
        command.code != kGetPartsId && command.code != kLock && command.code != kUnlock)
        return false;
    // Outside a program run such a command counts as handled and does nothing.
    if (NeedsProgramFlag(command.code, scope, isOperator) && !command.programFlag)
        return true;

    const CommandScope context{object.document, &command, &object};
    if (isOperator) {
        ExecStatusOperator(context, scope, offset);
        return true;
    }
    switch (command.code) {
    case kDataFromCommon: {
        // Both copies need two parameters, target first, and look for the source only once the
        // target is found. If either is missing, nothing is copied and the log gets the parameter
        // error.
        CVirtualData* target = command.params.size() >= 2 ? GetDataStatusParam(context, 0) : nullptr;
        const CVirtualData* source = target ? FindProcessOrCommonParam(context, 1) : nullptr;
        if (target && source)
            target->CopyValueFrom(*source);
        if (CommandLogOn(context))
            WriteCommandLog(context, "Data : data status = common status",
                            target && source ? DetailOf(target) : std::string(kParamError));
        return true;
    }
    case kCommonFromData: {
        CVirtualData* target = command.params.size() >= 2 ? GetCommonStatusParam(context, 0) : nullptr;
        const CVirtualData* source = target ? FindStatusParam(context, 1) : nullptr;
        if (target && source)
            target->CopyValueFrom(*source);
        if (CommandLogOn(context))
            WriteCommandLog(context, "Data : common status = data status",
                            target && source ? DetailOf(target) : std::string(kParamError));
        return true;
    }
    case kGetPartsId: {
        CVirtualData* target = GetAnyStatusParam(context, 0);
        if (target)
            target->SetInt64(object.GetObjectId());
        if (CommandLogOn(context))
            WriteCommandLog(context, "Data : get Parts ID", DetailOf(target));
        return true;
    }
    case kLock: {
        const std::int32_t old = GetLockOwner(object);
        // Only a free object can be locked. If ATS 12 holds it and ATS 30 asks, the owner stays 12
        // and the log shows "lockID 12 -> 12". The program runs in ATSExecutor::Step check this
        // owner before they send a command.
        if (old == 0)
            SetLockOwner(object, command.atsId);
        if (CommandLogOn(context))
            WriteCommandLog(context, "Data : Lock", fmt::format("lockID {} -> {}", old, GetLockOwner(object)));
        return true;
    }
    case kUnlock: {
        const std::int32_t old = GetLockOwner(object);
        // Only the ATS that holds the lock can release it; for another one the owner stays, and
        // the log shows the same id on both sides.
        if (old == command.atsId)
            SetLockOwner(object, 0);
        if (CommandLogOn(context))
            WriteCommandLog(context, "Data : Unlock", fmt::format("lockID {} -> {}", old, GetLockOwner(object)));
        return true;
    }
    default:
        return false;
    }
}
