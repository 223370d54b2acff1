// A car while the viewer runs a layout: its start and end, the wheel turn,
// the roll from the cant and the tilt into curves, the beams of its light
// definitions, the carried objects and emitters, the switches scripts and
// event commands set and the light nodes and option groups they show.
//
// Index
//   [SECTION] Services
//   [SECTION] Start and end
//   [SECTION] Per frame
//   [SECTION] Switches
//   [SECTION] Texture replacement
#include <algorithm>
#include <cmath>

#include "content/cars/car.h"
#include "core/image/picture.h"
#include "layout/objects/base/models/layout_resources.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/base/services/object_document.h"
#include "layout/objects/system/sys_emitter.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/train_parts.h"

// [SECTION] Services

namespace {

CarRunServices g_runServices;
CarModelServices g_modelServices;

constexpr double kTwoPi = 6.283185307179586;

bool IsCarriableType(std::uint32_t typeCode)
{
    return typeCode == 0x3003 || typeCode == 0x3004 || typeCode == 0x3005 || typeCode == 0x2002;
}

double Fraction(double value)
{
    return value - std::floor(value);
}

Vec3d Unit(const Vec3d& v)
{
    const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0 ? Vec3d{v.x / length, v.y / length, v.z / length} : Vec3d{};
}

void ReleaseNodeTree(CKZRCarNode* node)
{
    for (; node; node = node->NextNode()) {
        ReleaseNodeTree(node->FirstChildNode());
        if (node->source && node->source->polygon)
            node->source->polygon->ReleaseModelBuffers();
    }
}

} // namespace

void SetCarRunServices(const CarRunServices& services)
{
    g_runServices = services;
}

const CarRunServices& GetCarRunServices()
{
    return g_runServices;
}

void SetCarModelServices(const CarModelServices& services)
{
    g_modelServices = services;
}

float CarNodeRoll(CarRollRule rule, float bodyTilt, float nodeRoll, float cantRoll, bool fullPantographTilt)
{
    switch (rule) {
    case CarRollRule::kBody:
        return bodyTilt + nodeRoll + cantRoll;
    case CarRollRule::kTruck:
        return nodeRoll + cantRoll;
    case CarRollRule::kPantograph:
        return (fullPantographTilt ? bodyTilt : bodyTilt * 0.6f) + nodeRoll + cantRoll;
    }
    return nodeRoll + cantRoll;
}

std::int32_t CKZRCarLight::LightEnd() const
{
    const auto* light = static_cast<const CTrainSrcLight*>(listSource);
    return static_cast<std::int32_t>(light->secondValue) <= 0 ? -1 : 1;
}

float CKZRCar::GetGaugeFactor() const
{
    return g_runServices.gauge ? g_runServices.gauge(*this) : 1.0f;
}

Vec3d CKZRCar::GetCarPosition() const
{
    const CKZRCarNode* body = GetList(kBodyTree);
    return body ? Vec3d{body->position[0], body->position[1], body->position[2]} : Vec3d{};
}

float CKZRCar::GetRotateY() const
{
    const CKZRCarNode* body = GetList(kBodyTree);
    return body ? body->rotation[1] : 0.0f;
}

float CKZRCar::GetRotateZ() const
{
    const CKZRCarNode* body = GetList(kBodyTree);
    const float pitch = body ? body->rotation[2] : 0.0f;
    return reversed ? -pitch : pitch;
}

// [SECTION] Start and end

bool CKZRCar::ViewerInit()
{
    CarRunState& r = run;
    r.savedReversed = reversed != 0;
    r.userFunction.clear();
    r.userModule.clear();
    r.texture.reset();
    r.systemResourceMode = false;

    r.odometer = 0.0;
    r.wheelFraction = 0.0;
    r.wheelFrameCount = part ? std::max(0, part->lodCount - 1) : 0;
    r.wheelRadius = part ? part->value1018 : 0.0f;

    r.headLight = initialSwitches[0] != 0;
    r.tailLight = initialSwitches[1] != 0;
    r.roomLight = initialSwitches[2] != 0;
    r.scIndicator = initialSwitches[3] != 0;
    r.egIndicator = initialSwitches[4] != 0;
    r.smoke = initialSwitches[5] != 0;
    r.rollsignLight = initialSwitches[6] != 0;
    r.ledLight = initialSwitches[7] != 0;
    r.cabLight = initialSwitches[8] != 0;
    for (int i = 0; i < CarRunState::kOptionSlots; ++i)
        r.optionDisplay[i] = optionDisplay[i] != 0;
    for (int i = 0; i < CarRunState::kHeadmarks; ++i)
        r.headmarkDisplay[i] = headmarkDisplay[i] != 0;
    std::fill(std::begin(r.forcedHeadLight), std::end(r.forcedHeadLight), false);
    std::fill(std::begin(r.forcedTailLight), std::end(r.forcedTailLight), false);
    r.previousVoltage = 0.0;
    r.dieselStart = false;
    r.steamState = 0;
    r.jointEvent = 0;
    r.jointMarks[0] = r.jointMarks[1] = 0.0;
    r.cantRoll = r.curveSide = r.bodyTilt = r.totalRoll = r.heightOffset = 0.0f;
    r.doorIndicatorMode = 0;
    r.doorIndicatorBlinkTime = 0.0;
    r.doorIndicator[0] = r.doorIndicator[1] = false;
    r.headLightDrawn = false;

    // Two beams per light definition, created once and then only moved,
    // switched and re-coloured.
    const int definitions = part ? static_cast<int>(std::min<std::size_t>(part->beamLights.size(), kLightParams)) : 0;
    std::copy(std::begin(lightParams), std::end(lightParams), runLightParams);
    r.beamCount = definitions;
    r.beams[0].reset(definitions ? new CarBeamLight[definitions] : nullptr);
    r.beams[1].reset(definitions ? new CarBeamLight[definitions] : nullptr);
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
        glow.range = 0.4f * d.values[0];
        glow.coneAngle = 0.5f * d.values[1];
        glow.intensity = 1.2f * d.values[2];
        // The beam lights the point its cone angle's length ahead of it.
        for (CarBeamLight* beam : {&main, &glow}) {
            beam->light = CViewLight::Create();
            if (CViewLight* light = CViewLight::Get(beam->light)) {
                const float none[4] = {};
                light->SetupSpot(Vec3d{}, beam->colour, none, beam->range, {1, 0, 0}, beam->coneAngle, false);
                light->intensity = beam->intensity;
                light->ApplyIntensity();
                light->enabled = 0;
            }
        }
    }
    if (definitions > 0)
        UpdateBeamLights();

    const double now = g_runServices.now ? g_runServices.now(*this) : 0.0;
    for (CKZRCarNode* n = GetList(kPantos); n; n = n->NextNode()) {
        auto* panto = static_cast<CKZRCarPanto*>(n);
        panto->runRaised = panto->raised;
    }
    for (CKZRCarNode* n = GetList(kDoors); n; n = n->NextNode())
        static_cast<CKZRCarDoor*>(n)->ViewerInitNode(now);
    BuildWheelBlends();

    // Carried objects: only bells, cameras, emitters and road vehicles.
    CKZRDataList* objects = train && train->document ? train->document->GetObjectList() : nullptr;
    for (int i = 0; i < kObjectLinks; ++i) {
        CarRunState::Carried& slot = r.carried[i];
        slot = {};
        if (objectLinks[i].objectId == 0 || !objects)
            continue;
        CKZRData* object = objects->FindById(static_cast<std::uint32_t>(objectLinks[i].objectId));
        if (!object || !IsCarriableType(object->typeCode))
            continue;
        slot.object = object;
        slot.offset = {objectLinks[i].offset[0], objectLinks[i].offset[1], objectLinks[i].offset[2]};
    }

    for (CarWaveSlot& slot : r.waves)
        slot = CarWaveSlot{};

    r.colourKeyMode = textureColourKey != 0;
    if (textureId == 0 && textureName[0] == 0)
        return false;
    return SetTexture(textureId, std::u16string(textureName));
}

void CKZRCar::BuildWheelBlends()
{
    for (CKZRCarNode* n = GetList(kLods); n; n = n->NextNode())
        static_cast<CKZRCarLod*>(n)->blend.reset();
    if (g_modelServices.buildWheelBlends)
        g_modelServices.buildWheelBlends(*this);
}

void CKZRCar::ViewerRelease()
{
    run.texture.reset();
    for (CKZRCarNode* n = GetList(kLods); n; n = n->NextNode())
        static_cast<CKZRCarLod*>(n)->blend.reset();
    ReleaseNodeTree(GetList(kBodyTree));
    ReleaseNodeTree(GetList(kFirstTruckTree));
    ReleaseNodeTree(GetList(kSecondTruckTree));
    for (CKZRCar::NodeList list : {kLights, kPantos, kDoors, kHeadmarkList, kOptions, kSigns, kLods})
        for (CKZRCarNode* n = GetList(list); n; n = n->NextNode()) {
            const auto* source = static_cast<CKZRCarListNode*>(n)->listSource;
            if (source && source->polygon)
                source->polygon->ReleaseModelBuffers();
        }
    run.beams[0].reset();
    run.beams[1].reset();
    run.beamFacing.reset();
    run.beamCount = 0;
    for (CarRunState::Carried& slot : run.carried)
        slot = {};
    reversed = run.savedReversed ? 1 : 0;
}

bool CKZRCar::ToggleReverseDisplay()
{
    reversed = reversed ? 0 : 1;
    return reversed != 0;
}

// [SECTION] Per frame

void CKZRCar::RunFrame()
{
    UpdateFrame(g_runServices.now ? g_runServices.now(*this) : 0.0);
    MoveCarriedObjects();
}

void CKZRCar::RotateWheels(double step)
{
    run.odometer += step;
    // A wheel of radius 0 (or a part without wheel frames) never turns.
    if (run.wheelFrameCount == 0 || !(run.wheelRadius > 0.0f))
        return;
    double value = 1.0 - Fraction(run.odometer / (kTwoPi * run.wheelRadius));
    if (reversed)
        value = 1.0 - value;
    const int direction = g_runServices.direction ? g_runServices.direction(*this) : 1;
    if (direction < 0)
        value = 1.0 - value;
    run.wheelFraction = value >= 1.0 ? 0.0 : value;
}

void CKZRCar::UpdateTilt(double voltage)
{
    double a = voltage < 0.4 ? 0.0 : std::min((voltage - 0.4) * 1.6666666, 1.0);
    const bool tiltOff = g_runServices.tiltOff ? g_runServices.tiltOff(*this) : false;
    const float maxTilt = part ? part->value1022 : 0.0f;
    run.bodyTilt = tiltOff ? 0.0f : static_cast<float>(a * run.curveSide * maxTilt);
    const CKZRCarNode* body = GetList(kBodyTree);
    run.totalRoll = run.bodyTilt + run.cantRoll + (body ? body->rotation[0] : 0.0f);
}

void CKZRCar::UpdateFrame(double now)
{
    UpdateCurveSide();
    UpdateCantRoll();
    UpdateDoors(now);
    UpdateBeamLights();
}

void CKZRCar::UpdateCurveSide()
{
    const Vec3d front = tirePositions[0].point, rear = tirePositions[1].point;
    const Vec3d u = Unit(rear - front);
    const Vec3d v = Unit(GetCarPosition() - front);
    float side = static_cast<float>(std::clamp(50.0 * (v.z * u.x - v.x * u.z), -1.0, 1.0));
    run.curveSide = reversed ? side : -side;
}

namespace {

// The cant under a wheel point, between the cants at its segment's ends.
float CantAt(const TrackPosition& p)
{
    const Vec3d span = p.segEnd - p.segStart;
    const double length = std::sqrt(span.x * span.x + span.y * span.y + span.z * span.z);
    if (!(length > 0.0))
        return 0.0f;
    const Vec3d along = p.point - p.segStart;
    const double t = std::sqrt(along.x * along.x + along.y * along.y + along.z * along.z) / length;
    return static_cast<float>(p.startValue + (p.endValue - p.startValue) * t);
}

} // namespace

void CKZRCar::UpdateCantRoll()
{
    const float frontCant = CantAt(tirePositions[0]);
    const float rearCant = CantAt(tirePositions[1]);
    const float mean = (frontCant + rearCant) / 2.0f;
    int decider = tirePositions[0].direction;
    if (frontCant == 0.0f && rearCant > 0.0f)
        decider = tirePositions[1].direction;
    const bool negate = reversed ? decider >= 1 : decider < 1;
    run.cantRoll = negate ? -mean : mean;
    run.heightOffset = 0.06f * std::abs(mean);
}

void CKZRCar::UpdateBeamLights()
{
    if (run.beamCount == 0 || !part)
        return;
    const CKZRCarNode* body = GetList(kBodyTree);
    const float yaw = (body ? body->rotation[1] : 0.0f) + (reversed ? 180.0f : 0.0f);
    const float pitch = GetRotateZ();
    const Vec3d at = GetCarPosition();
    const int head = HeadEnd();
    const CKZRData* frontRail = tirePositions[0].object;
    const bool underground = frontRail && frontRail->undergroundLight != 0;
    for (int i = 0; i < run.beamCount; ++i) {
        const TrainBeamLight& d = part->beamLights[static_cast<std::size_t>(i)];
        if (d.direction[0] < 0.0f)
            run.beamFacing[i] = -1;
        else if (d.direction[0] > 0.0f)
            run.beamFacing[i] = 1;
        const bool shine = run.headLightDrawn && run.beamFacing[i] == head;
        const Vec3d position = at + RotateByAngles({d.position[0], d.position[1], d.position[2]}, 0.0, yaw, pitch);
        const Vec3d direction = RotateByAngles({d.direction[0], d.direction[1], d.direction[2]}, 0.0, yaw, pitch);
        for (int k = 0; k < 2; ++k) {
            CarBeamLight& beam = run.beams[k][i];
            beam.enabled = shine;
            CViewLight* light = CViewLight::Get(beam.light);
            if (light)
                light->enabled = shine ? 1 : 0;
            if (!shine)
                continue;
            beam.position = position;
            beam.direction = direction;
            beam.strength = underground ? 1.0f : (k == 0 ? 0.4f : 0.01f);
            if (light) {
                light->SetPosition(position, direction);
                light->daylightFactor = beam.strength;
            }
        }
    }
}

void CKZRCar::MoveCarriedObjects()
{
    const CKZRCarNode* body = GetList(kBodyTree);
    if (!body)
        return;
    const double roll = body->rotation[0] + run.bodyTilt + run.cantRoll;
    const double yaw = body->rotation[1] + (reversed ? 180.0 : 0.0);
    const double pitch = GetRotateZ();
    const Vec3d at = GetCarPosition();
    for (CarRunState::Carried& slot : run.carried) {
        if (!slot.object)
            continue;
        slot.object->SetPosition(at + RotateByAngles(slot.offset, roll, yaw, pitch));
        slot.object->rotation = body->rotation[1];
        slot.object->rotationZ = body->rotation[2];
    }
}

void CKZRCar::UpdateEmitters(double voltage, bool keepRunning)
{
    const Vec3d at = GetCarPosition();
    for (CKZRCarNode* n = GetList(kEmitters); n; n = n->NextNode()) {
        auto* node = static_cast<CKZRCarEmitter*>(n);
        if (!node->emitter)
            continue;
        if (!run.smoke) {
            node->emitter->Stop();
            continue;
        }
        if (voltage > 0.0 || keepRunning)
            node->emitter->Start();
        else
            node->emitter->Stop();
        const Vec3d offset = Vec3d{node->position[0], node->position[1], node->position[2]} - at;
        const double roll = run.bodyTilt + node->rotation[0] + run.totalRoll;
        const double yaw = node->rotation[1] + (reversed ? 180.0 : 0.0);
        const double pitch = reversed ? -node->rotation[2] : node->rotation[2];
        node->emitter->SetRunPosition(at + RotateByAngles(offset, roll, yaw, pitch));
        node->emitter->rotation = node->rotation[1];
    }
}

// [SECTION] Switches

void CKZRCar::SetHeadlight(bool on)
{
    run.headLight = on;
    run.forcedHeadLight[0] = run.forcedHeadLight[1] = false;
}

void CKZRCar::SetTaillight(bool on)
{
    run.tailLight = on;
    run.forcedTailLight[0] = run.forcedTailLight[1] = false;
}

void CKZRCar::SetNDHeadlight(int index, bool on)
{
    run.forcedHeadLight[std::clamp(index, 0, 1)] = on;
}

void CKZRCar::SetNDTaillight(int index, bool on)
{
    run.forcedTailLight[std::clamp(index, 0, 1)] = on;
}

void CKZRCar::SetOptionDisp(int slot, bool on)
{
    if (slot >= 0 && slot < CarRunState::kOptionSlots)
        run.optionDisplay[slot] = on;
}

bool CKZRCar::GetHeadmarkDisp(int index) const
{
    return index >= 0 && index < CarRunState::kHeadmarks && run.headmarkDisplay[index];
}

CKZRCarPanto* CKZRCar::SetPantograph(int n, bool raised)
{
    int i = 0;
    for (CKZRCarNode* node = GetList(kPantos); node; node = node->NextNode(), ++i)
        if (i == n) {
            auto* panto = static_cast<CKZRCarPanto*>(node);
            panto->runRaised = raised ? 1 : 0;
            return panto;
        }
    return nullptr;
}

bool CKZRCar::GetPantograph(int n) const
{
    int i = 0;
    for (CKZRCarNode* node = GetList(kPantos); node; node = node->NextNode(), ++i)
        if (i == n)
            return static_cast<CKZRCarPanto*>(node)->runRaised != 0;
    return false;
}

const CarLightParam& CKZRCar::GetLightColor(int index) const
{
    const int count = run.beamCount > 0 ? run.beamCount : kLightParams;
    return runLightParams[index >= 0 && index < count ? index : 0];
}

void CKZRCar::UpdateLightColors()
{
    for (int i = 0; i < run.beamCount; ++i)
        for (int k = 0; k < 2; ++k) {
            std::copy(std::begin(runLightParams[i].colour), std::end(runLightParams[i].colour), run.beams[k][i].colour);
            run.beams[k][i].intensity = runLightParams[i].intensity * (k == 0 ? 1.0f : 1.2f);
        }
}

bool CKZRCar::IsLightNodeShown(const CKZRCarLight& light) const
{
    const CarRunState& r = run;
    const int k = reversed ? 1 : 0;
    switch (light.LightKind()) {
    case 0:
        return r.forcedHeadLight[k] || (r.headLight && light.LightEnd() == HeadEnd());
    case 1:
        return r.forcedTailLight[1 - k] || (r.tailLight && light.LightEnd() == TailEnd());
    case 2:
        return r.scIndicator;
    case 10:
        return r.doorIndicator[0];
    case 11:
        return r.doorIndicator[1];
    case 20:
        return r.egIndicator;
    default:
        return false;
    }
}

bool CKZRCar::IsLightGroupShown(int category) const
{
    const CarRunState& r = run;
    const bool rev = reversed != 0;
    switch (category) {
    case 30:
        return r.forcedHeadLight[0] || (r.headLight && !rev);
    case 32:
        return r.forcedHeadLight[1] || (r.headLight && rev);
    case 31:
        return r.forcedTailLight[0] || (r.tailLight && rev);
    case 33:
        return r.forcedTailLight[1] || (r.tailLight && !rev);
    case 34:
        return r.scIndicator;
    default:
        return false;
    }
}

// [SECTION] Texture replacement

bool CKZRCar::SetTexture(std::int32_t resourceId, const std::u16string& resourceName)
{
    if (resourceId == 0 && resourceName.empty())
        return false;
    const COptionResourceList* list = g_runServices.resources ? g_runServices.resources(*this, run.systemResourceMode)
                                                              : nullptr;
    if (!list)
        return false;
    const COptionResource* item = resourceId != 0 ? list->FindById(resourceId) : list->FindByName(resourceName);
    if (!item || item->resourceClass != kResourceClassPicture || item->data.empty())
        return false;
    CGPicture picture;
    if (picture.LoadFromMemory(item->data.data(), item->data.size()) != S_OK)
        return false;
    const TrainTextureServices& textures = GetTrainTextureServices();
    if (!textures.create || !textures.release)
        return false;
    if (run.colourKeyMode)
        picture.BlackToTransparent();
    RenderTextureHandle texture = textures.create(train ? train->device : nullptr, CKZRTrainParts::kBodyTextureId,
                                                  picture);
    if (!texture)
        return false;
    run.texture = TrainTexturePtr(texture, textures.release);
    return true;
}
