// CViewLight: the run's light list and the lights' set-up.
#include "layout/objects/base/run/view_light.h"

#include <algorithm>
#include <vector>

namespace {

struct LightList {
    // Oldest first; the list is walked from the back (newest first).
    std::vector<std::unique_ptr<CViewLight>> lights;
    // Handles carry the serial of the run that made them; releasing the
    // lights moves it on, so every older handle stops resolving.
    std::uint32_t run = 1;
};

LightList& List()
{
    static LightList list;
    return list;
}

void NextRun(LightList& list)
{
    list.lights.clear();
    if (++list.run == 0)
        list.run = 1;
}

} // namespace

ViewLightHandle CViewLight::Create()
{
    LightList& list = List();
    auto light = std::make_unique<CViewLight>();
    light->m_slot = static_cast<std::uint32_t>(list.lights.size());
    list.lights.push_back(std::move(light));
    return ViewLightHandle{static_cast<std::uint32_t>(list.lights.size() - 1), list.run};
}

CViewLight* CViewLight::Get(ViewLightHandle handle)
{
    LightList& list = List();
    if (handle.IsNull() || handle.run != list.run || handle.index >= list.lights.size())
        return nullptr;
    return list.lights[handle.index].get();
}

CViewLight* CViewLight::GetFirst()
{
    LightList& list = List();
    return list.lights.empty() ? nullptr : list.lights.back().get();
}

CViewLight* CViewLight::GetNext() const
{
    LightList& list = List();
    if (m_slot == 0 || m_slot > list.lights.size())
        return nullptr;
    return list.lights[m_slot - 1].get();
}

std::size_t CViewLight::Count()
{
    return List().lights.size();
}

void CViewLight::ResetList()
{
    // Lights a run left behind (its release never came) would otherwise be
    // lost for good; they go with their handles.
    NextRun(List());
}

void CViewLight::ReleaseAll()
{
    NextRun(List());
}

void CViewLight::Setup(const Vec3d& at, const float rgba[4], const float secondColour[4], float lightRange, bool night)
{
    kind = kPoint;
    position = at;
    std::copy(rgba, rgba + 4, baseColour);
    std::copy(rgba, rgba + 4, colour);
    std::copy(secondColour, secondColour + 4, second);
    range = lightRange;
    intensity = 1.0f;
    nightOnly = night ? 1 : 0;
}

void CViewLight::SetupSpot(const Vec3d& at, const float rgba[4], const float secondColour[4], float lightRange,
                           const Vec3d& towards, double lightReach, bool night)
{
    Setup(at, rgba, secondColour, lightRange, night);
    kind = kSpot;
    direction = towards;
    reach = lightReach;
}

void CViewLight::SetPosition(const Vec3d& at, const Vec3d& towards)
{
    position = at;
    direction = towards;
}

void CViewLight::SetColor(const float rgba[4])
{
    std::copy(rgba, rgba + 4, baseColour);
    ApplyIntensity();
}

void CViewLight::ApplyIntensity()
{
    for (int i = 0; i < 3; ++i)
        colour[i] = baseColour[i] * intensity;
    colour[3] = baseColour[3];
}

void CViewLight::GetPoint(Vec3d& out) const
{
    if (kind == kPoint)
        out = position;
    else if (kind == kSpot)
        out = position + direction * reach;
}
