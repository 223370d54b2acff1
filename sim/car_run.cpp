// A car while the viewer runs a layout, with its record in the run: its
// start and end, the wheel turn, the roll from the cant and the tilt into
// curves, the beams of its light definitions, the carried objects and
// emitters, the switches scripts and event commands set and the texture
// replacement; its doors (car_doors.cpp) and pantographs in the record.
//
// Index
//   [SECTION] Hooks
//   [SECTION] The car's train
//   [SECTION] Start and end
//   [SECTION] Per frame
//   [SECTION] Switches
//   [SECTION] Texture replacement
#include "sim/car_run.h"

#include <algorithm>
#include <cmath>

#include "content/cars/car.h"
#include "core/image/picture.h"
#include "core/math/geometry.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/models/layout_resources.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/base/services/object_document.h"
#include "layout/objects/system/sys_emitter.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/train_parts.h"
#include "sim/base_behaviour.h"
#include "sim/run_states.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

bool IsCarriableType(std::uint32_t typeCode)
{
    return typeCode == 0x3003 || typeCode == 0x3004 || typeCode == 0x3005 || typeCode == 0x2002;
}

// Rounds down instead of towards zero, so a negative distance also gives a fraction from 0 up:
// 1.25 gives 0.25 and -0.25 gives 0.75.
double Fraction(double value)
{
    return value - std::floor(value);
}

// Walks the siblings in a loop and goes down into the children by recursion, so the call depth
// follows the depth of the tree and not its width. A null node ends the walk, which lets callers
// pass an empty tree.
void ReleaseNodeTree(CKZRCarNode* node)
{
    for (; node; node = node->NextNode()) {
        ReleaseNodeTree(node->FirstChildNode());
        if (node->source && node->source->polygon)
            node->source->polygon->ReleaseModelBuffers();
    }
}

// [SECTION] Hooks

void StartStep(CKZRCar& car)
{
    // The result of Start is dropped here: a replacement texture that can't be loaded doesn't keep
    // the car from running. Without a running layout there is no record and the step does nothing.
    if (CarRunState* run = CCarRun::RecordOf(car))
        CCarRun::Start(car, *run);
}

void ReleaseStep(CKZRCar& car)
{
    if (CarRunState* run = CCarRun::RecordOf(car))
        CCarRun::Release(car, *run);
}

void DistanceStep(CKZRCar& car, double signedDistance)
{
    if (CarRunState* run = CCarRun::RecordOf(car))
        CCarRun::RotateWheels(car, *run, signedDistance);
}

// The factor of the speed hook arrives in UpdateTilt as its voltage.
void SpeedStep(CKZRCar& car, double factor)
{
    if (CarRunState* run = CCarRun::RecordOf(car))
        CCarRun::UpdateTilt(car, *run, factor);
}

void FrameStep(CKZRCar& car)
{
    if (CarRunState* run = CCarRun::RecordOf(car))
        CCarRun::Frame(car, *run);
}

} // namespace

void CCarRun::Install()
{
    CarRunSteps steps;
    steps.start = &StartStep;
    steps.release = &ReleaseStep;
    steps.distance = &DistanceStep;
    steps.speed = &SpeedStep;
    steps.frame = &FrameStep;
    SetCarRunSteps(steps);
}

void CCarRun::Remove()
{
    SetCarRunSteps({});
}

CarRunState* CCarRun::RecordOf(const CKZRCar& car)
{
    // Asked for by every step of every car: the store and the walk's next
    // record are found here without a call.
    CObjectRunHost* document = car.train ? car.train->document : nullptr;
    // The cast is unchecked and relies on the document's run being a CRunStates.
    auto* states = document ? static_cast<CRunStates*>(document->GetRun()) : nullptr;
    if (!states)
        return nullptr;
    // Record is the fallback for a car that has no record yet; later asks end at Find.
    if (CarRunState* found = states->Find(car))
        return found;
    return &states->Record(car);
}

// [SECTION] The car's train

namespace {

// The record of the car's train in the run; null outside a run, where a car
// reads a train at rest.
const TrainRunState* TrainRecordOf(const CKZRCar& car)
{
    return car.train ? FindRunRecordOf(*car.train) : nullptr;
}

} // namespace

double CCarRun::Now(const CKZRCar& car)
{
    return car.train ? ObjectRunTime(*car.train) : 0.0;
}

int CCarRun::Direction(const CKZRCar& car)
{
    const TrainRunState* train = TrainRecordOf(car);
    return train ? train->direction : 1;
}

float CCarRun::GaugeFactor(const CKZRCar& car)
{
    const TrainRunState* train = TrainRecordOf(car);
    return train ? train->gauge : 1.0f;
}

bool CCarRun::TiltOff(const CKZRCar& car)
{
    const TrainRunState* train = TrainRecordOf(car);
    return train && train->tiltDisabled;
}

const COptionResourceList* CCarRun::Resources(const CKZRCar& car, bool systemResources)
{
    const CKZRSYSTrain* train = car.train;
    if (!train)
        return nullptr;
    if (systemResources) {
        // A document of another type, or none, gives null here, and SetTexture then fails without
        // changing anything.
        auto* document = dynamic_cast<CKZRDocument*>(train->document);
        return document ? &document->LayoutResources() : nullptr;
    }
    return &train->resources;
}

// [SECTION] Start and end

namespace {

// The place of a byte in initialSwitches decides which switch it sets, so this order must stay in
// step with the code that fills the array. Any value but 0 counts as on.
void StartSwitches(const CKZRCar& car, CarRunState& r)
{
    const std::uint8_t* switches = car.initialSwitches;
    r.headLight = switches[0] != 0;
    r.tailLight = switches[1] != 0;
    r.roomLight = switches[2] != 0;
    r.scIndicator = switches[3] != 0;
    r.egIndicator = switches[4] != 0;
    r.smoke = switches[5] != 0;
    r.rollsignLight = switches[6] != 0;
    r.ledLight = switches[7] != 0;
    r.cabLight = switches[8] != 0;
    for (int i = 0; i < CarRunState::kOptionSlots; ++i)
        r.optionDisplay[i] = car.optionDisplay[i] != 0;
    for (int i = 0; i < CarRunState::kHeadmarks; ++i)
        r.headmarkDisplay[i] = car.headmarkDisplay[i] != 0;
    // The forced lights have no saved value in the car; they start off and are set through
    // SetNDHeadlight and SetNDTaillight.
    std::fill(std::begin(r.forcedHeadLight), std::end(r.forcedHeadLight), false);
    std::fill(std::begin(r.forcedTailLight), std::end(r.forcedTailLight), false);
}

// Two beams per light definition, created once and then only moved,
// switched and re-coloured.
void StartBeams(const CKZRCar& car, CarRunState& r)
{
    const CKZRTrainParts* part = car.part;
    // Capped because beam i shares its index with lightParams[i] in UpdateLightColors; definitions
    // beyond the cap get no beam. A car without a part gets none at all.
    const int definitions = part ? static_cast<int>(
                                       std::min<std::size_t>(part->beamLights.size(), CKZRCar::kLightParams))
                                 : 0;
    // Copied whole even when there are no beams, since GetLightColor then still reads from these
    // entries.
    std::copy(std::begin(car.lightParams), std::end(car.lightParams), r.lightParams);
    r.beamCount = static_cast<std::int16_t>(definitions);
    r.beams[0].reset(definitions ? new CarBeamLight[definitions] : nullptr);
    r.beams[1].reset(definitions ? new CarBeamLight[definitions] : nullptr);
    // The facings start at 0. UpdateBeamLights sets -1 or 1 from the sign of the definition's x
    // direction and leaves the 0 in place when that direction is exactly 0.
    r.beamFacing.reset(definitions ? new std::int32_t[definitions]() : nullptr);
    for (int i = 0; i < definitions; ++i) {
        const TrainBeamLight& d = part->beamLights[static_cast<std::size_t>(i)];
        CarBeamLight& main = r.beams[0][i];
        CarBeamLight& glow = r.beams[1][i];
        for (CarBeamLight* beam : {&main, &glow}) {
            std::copy(std::begin(d.colour), std::end(d.colour), beam->colour);
            beam->enabled = false;
            beam->strength = 1.0f;
        }
        main.range = d.values[0];
        main.coneAngle = d.values[1];
        main.intensity = d.values[2];
        // The second beam is shorter, narrower and brighter than the first: definition values 100,
        // 30 and 1 give a range of 40, a cone angle of 15 and an intensity of 1.2.
        glow.range = 0.4f * d.values[0];
        glow.coneAngle = 0.5f * d.values[1];
        glow.intensity = 1.2f * d.values[2];
        // The beam lights the point its cone angle's length ahead of it.
        for (CarBeamLight* beam : {&main, &glow}) {
            beam->light = CViewLight::Create();
            // The beam keeps a handle and looks the light up at each use. If there is no light
            // behind it, the beam's own fields are still kept up to date.
            if (CViewLight* light = CViewLight::Get(beam->light)) {
                const float none[4] = {};
                // Origin and x direction are placeholders; UpdateBeamLights gives the light its
                // real place once the beam shines, and until then it stays disabled.
                light->SetupSpot(Vec3d{}, beam->colour, none, beam->range, {1, 0, 0}, beam->coneAngle, false);
                light->intensity = beam->intensity;
                light->ApplyIntensity();
                light->enabled = 0;
            }
        }
    }
    // The first beam step sets every beam and its facing.
    r.beamsLit = definitions > 0;
    // With beamsLit set, this call gets past the early return in UpdateBeamLights although no head
    // light has been drawn yet. It fills in the facings, switches the beams off and leaves
    // beamsLit false.
    if (definitions > 0)
        CCarRun::UpdateBeamLights(car, r);
}

// Carried objects: only bells, cameras, emitters and road vehicles.
void StartCarried(const CKZRCar& car, CarRunState& r)
{
    static_assert(CKZRCar::kObjectLinks <= CarRunState::kCarriedSlots);
    CKZRDataList* objects = car.train && car.train->document ? car.train->document->GetObjectList() : nullptr;
    // One past the last filled slot, not a count: objects in slots 0 and 3 give 4, and the empty
    // slots between them are skipped by MoveCarriedObjects.
    r.carriedSlotsUsed = 0;
    for (int i = 0; i < CKZRCar::kObjectLinks; ++i) {
        CarRunState::Carried& slot = r.carried[i];
        // Cleared before the checks below, so a link that is empty, not found or of another type
        // leaves no object from an earlier run behind.
        slot = {};
        const CarObjectLink& link = car.objectLinks[i];
        if (link.objectId == 0 || !objects)
            continue;
        CKZRData* object = objects->FindById(static_cast<std::uint32_t>(link.objectId));
        if (!object || !IsCarriableType(object->typeCode))
            continue;
        slot.object = object;
        slot.offset = {link.offset[0], link.offset[1], link.offset[2]};
        r.carriedSlotsUsed = static_cast<std::uint8_t>(i + 1);
    }
}

// Each pantograph as saved, each door closed, kept by the node's place.
void StartPantographs(const CKZRCar& car, CarRunState& r)
{
    r.pantographsRaised.clear();
    for (CKZRCarNode* n = car.GetList(CKZRCar::kPantos); n; n = n->NextNode())
        r.pantographsRaised.push_back(static_cast<CKZRCarPanto*>(n)->raised);
}

// The door clock starts at the present run time, so the first step measures its time from the
// car's start and not from 0.
void StartDoors(const CKZRCar& car, CarRunState& r, double now)
{
    r.doors.clear();
    for (CKZRCarNode* n = car.GetList(CKZRCar::kDoors); n; n = n->NextNode())
        CCarRun::StartDoor(*static_cast<CKZRCarDoor*>(n), r.doors.emplace_back());
    // The first door step sets the indicators.
    r.doorStepTime = now;
    r.doorsToStep = true;
}

} // namespace

// Puts the whole record back to its starting state, so it can be called again on a record that has
// already been through a run. False also comes back for a car with no saved texture, so it doesn't
// mean that the start failed; the rest of the start is done by then.
bool CCarRun::Start(CKZRCar& car, CarRunState& r)
{
    // The steps read the turn from the car itself during the run, so the value from before the run
    // is kept here for Release to put back.
    r.savedReversed = car.reversed != 0;
    r.userFunction.clear();
    r.userModule.clear();
    r.texture.reset();
    // Must be off before SetTexture at the end, so that the saved texture is looked up in the
    // train's own resources.
    r.systemResourceMode = false;

    r.odometer = 0.0;
    r.wheelFraction = 0.0;
    // One less than lodCount and not below 0: a count of 9 gives 8 wheel frames, while 0 or 1
    // gives none, and RotateWheels then leaves the wheels still.
    r.wheelFrameCount = car.part ? std::max(0, car.part->lodCount - 1) : 0;
    r.wheelRadius = car.part ? car.part->value1018 : 0.0f;

    StartSwitches(car, r);
    r.previousVoltage = 0.0;
    r.dieselStart = false;
    r.steamState = 0;
    r.jointEvent = 0;
    r.jointMarks[0] = r.jointMarks[1] = 0.0;
    r.cantRoll = r.curveSide = r.bodyTilt = r.totalRoll = r.heightOffset = 0.0f;
    r.doorIndicatorMode = 0;
    r.doorIndicatorBlinkTime = 0.0;
    r.doorIndicator[0] = r.doorIndicator[1] = false;
    // Has to be cleared before StartBeams, whose first beam step reads it; a value left from an
    // earlier run would light the beams at once.
    r.headLightDrawn = false;
    StartBeams(car, r);

    const double now = Now(car);
    StartPantographs(car, r);
    StartDoors(car, r, now);
    // The train's record must hold its gauge by now, because the factor is read from it here;
    // without a record it is 1.
    car.BuildWheelBlends(GaugeFactor(car));
    StartCarried(car, r);

    for (CarWaveSlot& slot : r.waves)
        slot = CarWaveSlot{};

    // SetTexture reads this mode when it prepares the picture, so it is set first.
    r.colourKeyMode = car.textureColourKey != 0;
    if (car.textureId == 0 && car.textureName[0] == 0)
        return false;
    return SetTexture(car, r, car.textureId, std::u16string(car.textureName));
}

void CCarRun::Release(CKZRCar& car, CarRunState& run)
{
    run.texture.reset();
    for (CKZRCarNode* n = car.GetList(CKZRCar::kLods); n; n = n->NextNode())
        static_cast<CKZRCarLod*>(n)->blend.reset();
    ReleaseNodeTree(car.GetList(CKZRCar::kBodyTree));
    ReleaseNodeTree(car.GetList(CKZRCar::kFirstTruckTree));
    ReleaseNodeTree(car.GetList(CKZRCar::kSecondTruckTree));
    // Nodes in these flat lists are reached through listSource, while the trees above use source,
    // so the two kinds need separate walks.
    for (CKZRCar::NodeList list : {CKZRCar::kLights, CKZRCar::kPantos, CKZRCar::kDoors, CKZRCar::kHeadmarkList,
                                   CKZRCar::kOptions, CKZRCar::kSigns, CKZRCar::kLods})
        for (CKZRCarNode* n = car.GetList(list); n; n = n->NextNode()) {
            const auto* source = static_cast<CKZRCarListNode*>(n)->listSource;
            if (source && source->polygon)
                source->polygon->ReleaseModelBuffers();
        }
    run.beams[0].reset();
    run.beams[1].reset();
    run.beamFacing.reset();
    // The count goes to 0 together with the arrays: it is what keeps UpdateBeamLights and
    // UpdateLightColors from reaching into the freed beams.
    run.beamCount = 0;
    run.beamsLit = false;
    for (CarRunState::Carried& slot : run.carried)
        slot = {};
    run.carriedSlotsUsed = 0;
    car.reversed = run.savedReversed ? 1 : 0;
}

// [SECTION] Per frame

void CCarRun::Frame(CKZRCar& car, CarRunState& run)
{
    // Goes first because the carried objects are turned by the cantRoll that UpdateFrame has just
    // worked out. The curveSide it leaves is used by the next UpdateTilt.
    UpdateFrame(car, run, Now(car));
    MoveCarriedObjects(car, run);
}

void CCarRun::RotateWheels(const CKZRCar& car, CarRunState& run, double step)
{
    // The signed distance is added up even for wheels that don't turn. The wheel position is
    // worked out anew from this sum at each step, so rounding errors of single steps don't pile up
    // in it.
    run.odometer += step;
    // A wheel of radius 0 (or a part without wheel frames) never turns.
    if (run.wheelFrameCount == 0 || !(run.wheelRadius > 0.0f))
        return;
    // The part of a turn still to go. With a radius of 0.5 the circumference is about 3.1416, so
    // an odometer of 0.7854 is a quarter turn and gives 0.75.
    double value = 1.0 - Fraction(run.odometer / (kTwoPi * run.wheelRadius));
    if (car.reversed)
        value = 1.0 - value;
    // The second flip undoes the first, so a reversed car in a train running backwards turns its
    // wheels like an unreversed one running forwards.
    if (Direction(car) < 0)
        value = 1.0 - value;
    // A whole turn comes out as 1.0 when it isn't flipped; it is wrapped to 0 so that the fraction
    // stays below 1.
    run.wheelFraction = value >= 1.0 ? 0.0 : value;
}

void CCarRun::UpdateTilt(const CKZRCar& car, CarRunState& run, double voltage)
{
    // No tilt below 0.4, then a straight rise to full tilt at 1.0: 0.7 gives about 0.5. With a
    // curveSide of -1 and a maxTilt of 6 that makes a bodyTilt of about -3.
    double a = voltage < 0.4 ? 0.0 : std::min((voltage - 0.4) * 1.6666666, 1.0);
    const bool tiltOff = TiltOff(car);
    const float maxTilt = car.part ? car.part->value1022 : 0.0f;
    run.bodyTilt = tiltOff ? 0.0f : static_cast<float>(a * run.curveSide * maxTilt);
    const CKZRCarNode* body = car.GetList(CKZRCar::kBodyTree);
    // Worked out at the speed step, from the cantRoll that the latest frame step left. Without a
    // body node its own roll counts as 0.
    run.totalRoll = run.bodyTilt + run.cantRoll + (body ? body->rotation[0] : 0.0f);
}

void CCarRun::UpdateFrame(CKZRCar& car, CarRunState& run, double now)
{
    UpdateCurveSide(car, run);
    UpdateCantRoll(car, run);
    UpdateDoors(car, run, now);
    UpdateBeamLights(car, run);
}

void CCarRun::UpdateCurveSide(const CKZRCar& car, CarRunState& run)
{
    const Vec3d front = car.tirePositions[0].point, rear = car.tirePositions[1].point;
    const Vec3d u = UnitOrZero(rear - front);
    const Vec3d v = UnitOrZero(car.GetCarPosition() - front);
    // The horizontal cross product of the line from front to rear wheel and the line from the
    // front wheel to the car's position: 0 on straight track, and signed by the side on which the
    // car lies off the wheel line. The factor 50 makes small offsets count: a product of 0.01
    // gives 0.5, and from 0.02 on the side is full.
    float side = static_cast<float>(std::clamp(50.0 * (v.z * u.x - v.x * u.z), -1.0, 1.0));
    // A reversed car has its left and right swapped, so the sign changes with it.
    run.curveSide = car.reversed ? side : -side;
}

namespace {

// The cant under a wheel point, between the cants at its segment's ends.
float CantAt(const TrackPosition& p)
{
    const Vec3d span = p.segEnd - p.segStart;
    const double length = std::sqrt(span.x * span.x + span.y * span.y + span.z * span.z);
    // A segment without length has no place between its ends; 0 avoids the division. The test is
    // written so that a NaN length ends here too.
    if (!(length > 0.0))
        return 0.0f;
    const Vec3d along = p.point - p.segStart;
    // The share of the segment behind the wheel, measured as plain distance from its start and not
    // clamped, so the point has to lie on the segment. Cants of 2 and 4 with the wheel 2.5 along a
    // length of 10 give 2.5.
    const double t = std::sqrt(along.x * along.x + along.y * along.y + along.z * along.z) / length;
    return static_cast<float>(p.startValue + (p.endValue - p.startValue) * t);
}

} // namespace

void CCarRun::UpdateCantRoll(const CKZRCar& car, CarRunState& run)
{
    const float frontCant = CantAt(car.tirePositions[0]);
    const float rearCant = CantAt(car.tirePositions[1]);
    const float mean = (frontCant + rearCant) / 2.0f;
    // The direction of the front wheel on its segment decides the sign of the roll. When the front
    // has no cant yet and the rear has, the rear wheel's direction decides instead.
    int decider = car.tirePositions[0].direction;
    if (frontCant == 0.0f && rearCant > 0.0f)
        decider = car.tirePositions[1].direction;
    // Direction 1 keeps the sign and a lower one changes it; a reversed car swaps the two. Cants
    // of 0 and 4 with a rear direction of 1 on an unreversed car give a cantRoll of 2 and a
    // heightOffset of 0.12.
    const bool negate = car.reversed ? decider >= 1 : decider < 1;
    run.cantRoll = negate ? -mean : mean;
    // Uses the size of the cant without its sign, so a cant to either side gives an offset of 0 or
    // more.
    run.heightOffset = 0.06f * std::abs(mean);
}

void CCarRun::UpdateBeamLights(const CKZRCar& car, CarRunState& run)
{
    if (run.beamCount == 0 || !car.part)
        return;
    // Beams shine only after the light pass drew a head light; once they
    // are all off, there is nothing to switch or move until it does.
    if (!run.headLightDrawn && !run.beamsLit)
        return;
    const CKZRCarNode* body = car.GetList(CKZRCar::kBodyTree);
    const float yaw = (body ? body->rotation[1] : 0.0f) + (car.reversed ? 180.0f : 0.0f);
    const float pitch = car.GetRotateZ();
    const Vec3d at = car.GetCarPosition();
    const int head = car.HeadEnd();
    // The rail under the front wheel decides for all beams of the car, even while the rear wheel
    // is still on another rail.
    const CKZRData* frontRail = car.tirePositions[0].object;
    const bool underground = frontRail && frontRail->undergroundLight != 0;
    bool lit = false;
    for (int i = 0; i < run.beamCount; ++i) {
        const TrainBeamLight& d = car.part->beamLights[static_cast<std::size_t>(i)];
        if (d.direction[0] < 0.0f)
            run.beamFacing[i] = -1;
        else if (d.direction[0] > 0.0f)
            run.beamFacing[i] = 1;
        // Only beams that face the same way as the car's head end shine, so changing that end
        // swaps the lit beams at the next step.
        const bool shine = run.headLightDrawn && run.beamFacing[i] == head;
        lit = lit || shine;
        Vec3d position, direction;
        if (shine) {
            // The roll is passed as 0: beams follow the yaw and pitch of the car, but not its cant
            // or tilt.
            position = at + RotateByAngles({d.position[0], d.position[1], d.position[2]}, 0.0, yaw, pitch);
            direction = RotateByAngles({d.direction[0], d.direction[1], d.direction[2]}, 0.0, yaw, pitch);
        }
        for (int k = 0; k < 2; ++k) {
            CarBeamLight& beam = run.beams[k][i];
            beam.enabled = shine;
            CViewLight* light = CViewLight::Get(beam.light);
            if (light)
                light->enabled = shine ? 1 : 0;
            // A dark beam keeps its last position and direction; nothing has been worked out for
            // it in this step.
            if (!shine)
                continue;
            beam.position = position;
            beam.direction = direction;
            // Underground both beams shine at full strength; elsewhere the first is cut to 0.4 and
            // the second to 0.01. The same value goes to the light as its daylightFactor.
            beam.strength = underground ? 1.0f : (k == 0 ? 0.4f : 0.01f);
            if (light) {
                light->SetPosition(position, direction);
                light->daylightFactor = beam.strength;
            }
        }
    }
    // Stays true while a beam shines, so when the head light is no longer drawn one more pass gets
    // through the early return and switches the beams off. After that pass the steps return early
    // again.
    run.beamsLit = lit;
}

void CCarRun::MoveCarriedObjects(const CKZRCar& car, CarRunState& run)
{
    // Most cars carry nothing: their slots are not looked at.
    if (run.carriedSlotsUsed == 0)
        return;
    const CKZRCarNode* body = car.GetList(CKZRCar::kBodyTree);
    if (!body)
        return;
    // Added up here instead of taken from totalRoll, which dates from the last speed step, while
    // cantRoll is from this frame.
    const double roll = body->rotation[0] + run.bodyTilt + run.cantRoll;
    const double yaw = body->rotation[1] + (car.reversed ? 180.0 : 0.0);
    const double pitch = car.GetRotateZ();
    const Vec3d at = car.GetCarPosition();
    for (int i = 0; i < run.carriedSlotsUsed; ++i) {
        CarRunState::Carried& slot = run.carried[i];
        // Slots below the used mark can be empty where a link was not taken over at the start.
        if (!slot.object)
            continue;
        slot.object->SetPosition(at + RotateByAngles(slot.offset, roll, yaw, pitch));
        slot.object->rotation = body->rotation[1];
        slot.object->rotationZ = body->rotation[2];
    }
}

void CCarRun::UpdateEmitters(CKZRCar& car, const CarRunState& run, double voltage, bool keepRunning)
{
    const Vec3d at = car.GetCarPosition();
    for (CKZRCarNode* n = car.GetList(CKZRCar::kEmitters); n; n = n->NextNode()) {
        auto* node = static_cast<CKZRCarEmitter*>(n);
        if (!node->emitter)
            continue;
        // With the smoke switch off the emitter is stopped and not placed. One that stops below
        // for lack of voltage is still moved along, so it is in place when it starts again.
        if (!run.smoke) {
            node->emitter->Stop();
            continue;
        }
        if (voltage > 0.0 || keepRunning)
            node->emitter->Start();
        else
            node->emitter->Stop();
        // The node's position is taken relative to the car's, so that the rotation turns about the
        // car and not about the origin.
        const Vec3d offset = Vec3d{node->position[0], node->position[1], node->position[2]} - at;
        const double roll = run.bodyTilt + node->rotation[0] + run.totalRoll;
        const double yaw = node->rotation[1] + (car.reversed ? 180.0 : 0.0);
        // The half turn of a reversed car also turns its slope round, so the node's pitch changes
        // sign, 5 becoming -5.
        const double pitch = car.reversed ? -node->rotation[2] : node->rotation[2];
        node->emitter->SetRunPosition(at + RotateByAngles(offset, roll, yaw, pitch));
        node->emitter->rotation = node->rotation[1];
    }
}

// [SECTION] Switches

void CCarRun::SetHeadlight(CarRunState& run, bool on)
{
    // The general switch also clears both forced head lights, so a forced one has to be set after
    // this call to last.
    run.headLight = on;
    run.forcedHeadLight[0] = run.forcedHeadLight[1] = false;
}

void CCarRun::SetTaillight(CarRunState& run, bool on)
{
    run.tailLight = on;
    run.forcedTailLight[0] = run.forcedTailLight[1] = false;
}

void CCarRun::SetNDHeadlight(CarRunState& run, int index, bool on)
{
    // An index out of range is moved to the nearest end, -3 to 0 and 5 to 1, and not ignored. The
    // general switch is left as it is.
    run.forcedHeadLight[std::clamp(index, 0, 1)] = on;
}

void CCarRun::SetNDTaillight(CarRunState& run, int index, bool on)
{
    run.forcedTailLight[std::clamp(index, 0, 1)] = on;
}

void CCarRun::SetOptionDisp(CarRunState& run, int slot, bool on)
{
    // A slot out of range is ignored, unlike the index of the forced lights.
    if (slot >= 0 && slot < CarRunState::kOptionSlots)
        run.optionDisplay[slot] = on;
}

bool CCarRun::GetHeadmarkDisp(const CarRunState& run, int index)
{
    return index >= 0 && index < CarRunState::kHeadmarks && run.headmarkDisplay[index];
}

const CarLightParam& CCarRun::GetLightColor(const CarRunState& run, int index)
{
    // With beams, only the entries that belong to a beam can be asked for; without beams, the
    // whole array can. Any other index gives entry 0: with 2 beams, index 3 reads entry 0. The
    // reference points into the record and must not outlive it.
    const int count = run.beamCount > 0 ? run.beamCount : CarRunState::kLightParams;
    return run.lightParams[index >= 0 && index < count ? index : 0];
}

void CCarRun::UpdateLightColors(CarRunState& run)
{
    // Until this is called the beams carry the colours and intensities of the part's definitions,
    // set in StartBeams. The second beam keeps its factor of 1.2 here, so an intensity of 2 gives
    // 2 and 2.4; range and cone angle are not touched.
    for (int i = 0; i < run.beamCount; ++i)
        for (int k = 0; k < 2; ++k) {
            std::copy(std::begin(run.lightParams[i].colour), std::end(run.lightParams[i].colour),
                      run.beams[k][i].colour);
            run.beams[k][i].intensity = run.lightParams[i].intensity * (k == 0 ? 1.0f : 1.2f);
        }
}

// [SECTION] Texture replacement

bool CCarRun::SetTexture(const CKZRCar& car, CarRunState& run, std::int32_t resourceId,
                         const std::u16string& resourceName)
{
    // The checks and the loading come before run.texture is assigned, so on each failing path the
    // replacement in use stays as it was.
    if (resourceId == 0 && resourceName.empty())
        return false;
    const COptionResourceList* list = Resources(car, run.systemResourceMode);
    if (!list)
        return false;
    // A non-zero id decides alone: if it isn't found, the name is not tried as well.
    const COptionResource* item = resourceId != 0 ? list->FindById(resourceId) : list->FindByName(resourceName);
    if (!item || item->resourceClass != kResourceClassPicture || item->data.empty())
        return false;
    CGPicture picture;
    if (picture.LoadFromMemory(item->data.data(), item->data.size()) != S_OK)
        return false;
    const TrainTextureServices& textures = GetTrainTextureServices();
    // Both services are required up front, since a texture made without a way to release it could
    // not be given back.
    if (!textures.create || !textures.release)
        return false;
    // Changes the picture itself, so it has to come before the texture is made from it.
    if (run.colourKeyMode)
        picture.BlackToTransparent();
    RenderTextureHandle texture = textures.create(car.train ? car.train->device : nullptr,
                                                  CKZRTrainParts::kBodyTextureId, picture);
    if (!texture)
        return false;
    // The handle is stored with its release function, so that dropping it in ResetTexture, Start
    // or Release also frees the texture.
    run.texture = TrainTexturePtr(texture, textures.release);
    return true;
}
