// A car for a run: the services a run installs (the wheel blends the car
// drawing makes, the steps the simulation runs the car by), the run hooks
// that hand each step over, the pantographs in the car's record, and what
// its record's switches show.
//
// Index
//   [SECTION] Services
//   [SECTION] Run hooks
//   [SECTION] Pantographs
//   [SECTION] Switches shown
#include <cstddef>

#include "content/cars/car.h"
#include "layout/parts/train_parts.h"

// [SECTION] Services

namespace {

CarModelServices g_modelServices;
CarRunSteps g_runSteps;

} // namespace

void SetCarModelServices(const CarModelServices& services)
{
    g_modelServices = services;
}

void SetCarRunSteps(const CarRunSteps& steps)
{
    g_runSteps = steps;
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

void CKZRCar::BuildWheelBlends(float gaugeFactor)
{
    for (CKZRCarNode* n = GetList(kLods); n; n = n->NextNode())
        static_cast<CKZRCarLod*>(n)->blend.reset();
    if (g_modelServices.buildWheelBlends)
        g_modelServices.buildWheelBlends(*this, gaugeFactor);
}

// [SECTION] Run hooks

void CKZRCar::RunStart()
{
    if (g_runSteps.start)
        g_runSteps.start(*this);
}

void CKZRCar::RunRelease()
{
    if (g_runSteps.release)
        g_runSteps.release(*this);
}

void CKZRCar::RunDistance(double signedDistance)
{
    if (g_runSteps.distance)
        g_runSteps.distance(*this, signedDistance);
}

void CKZRCar::RunSpeed(double factor, int)
{
    if (g_runSteps.speed)
        g_runSteps.speed(*this, factor);
}

void CKZRCar::RunFrame()
{
    if (g_runSteps.frame)
        g_runSteps.frame(*this);
}

bool CKZRCar::ToggleReverseDisplay()
{
    reversed = reversed ? 0 : 1;
    return reversed != 0;
}

// [SECTION] Pantographs

bool CKZRCar::SetPantograph(CarRunState& run, int n, bool raised) const
{
    // A started car's record keeps a flag for each of its pantographs.
    if (n < 0 || static_cast<std::size_t>(n) >= run.pantographsRaised.size())
        return false;
    run.pantographsRaised[static_cast<std::size_t>(n)] = raised ? 1 : 0;
    return true;
}

bool CKZRCar::GetPantograph(const CarRunState& run, int n) const
{
    int i = 0;
    for (CKZRCarNode* node = GetList(kPantos); node; node = node->NextNode(), ++i)
        if (i == n)
            return static_cast<CKZRCarPanto*>(node)->RaisedIn(run);
    return false;
}

// [SECTION] Switches shown

bool CKZRCar::IsLightNodeShown(const CarRunState& r, const CKZRCarLight& light) const
{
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

bool CKZRCar::IsLightGroupShown(const CarRunState& r, int category) const
{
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
