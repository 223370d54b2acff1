#include "sim/sim_run.h"

#include "layout/document/document.h"
#include "layout/objects/base/layout_object.h"
#include "layout/objects/system/sys_ats.h"
#include "sim/run_sky.h"
#include "sim/view_labels.h"
#include "viewer/view_runtime.h"
#include "viewer/view_terrain.h"
#include "viewer/viewer_world.h"

CSimRun::CSimRun(CViewerWorld& world, CViewTicker& ticker)
    : m_world(world), m_document(world.GetDocument()), m_ticker(ticker)
{
    m_document.SetRun(this);
}

CSimRun::~CSimRun()
{
    if (m_document.GetRun() == this)
        m_document.SetRun(nullptr);
}

bool CSimRun::HasATS(std::int32_t atsId)
{
    return m_world.FindATS(atsId) != nullptr;
}

void CSimRun::RunATS(std::int32_t atsId, std::int32_t trainId)
{
    if (trainId != 0) {
        m_world.CallATS(trainId, atsId);
        return;
    }
    if (CKZRSYSATS* ats = m_world.FindATS(atsId))
        GetViewRuntime().Exec(*ats, nullptr, 1, 1);
}

void CSimRun::ShowTickerMessage(const std::u16string& text, double now)
{
    m_ticker.DispTickerMSG(now, text);
}

void CSimRun::ClearTicker()
{
    m_ticker.ClearTickerMSG();
}

// [SECTION] The sky of the run

bool CSimRun::HasWeatherEmitter()
{
    return GetRunSky().HasWeatherEmitter();
}

void CSimRun::StartWeather()
{
    GetRunSky().StartWeather();
}

void CSimRun::StopWeather()
{
    GetRunSky().StopWeather();
}

void CSimRun::GenerateWeather(std::int32_t kind)
{
    GetRunSky().SetWeather(kind);
}

void CSimRun::SetSunPosition(double longitude, double latitude)
{
    GetRunSky().SetSunPos(longitude, latitude);
}

void CSimRun::SetLightType(std::int32_t type, double seconds)
{
    GetRunSky().SetSunType(type, seconds);
}

void CSimRun::SetSkyBlend(double ratio)
{
    GetRunSky().SetSkyFactor(ratio);
}

void CSimRun::SetCloudTransparency(double value)
{
    GetRunSky().SetCloudFactor(value);
}

void CSimRun::SetCloudBlendMode(std::int32_t layer, std::int32_t mode)
{
    GetRunSky().SetCloudBlendMode(layer, mode);
}

void CSimRun::SetCloudVisible(std::int32_t layer, bool visible)
{
    GetRunSky().SetCloudDisp(layer, visible);
}

void CSimRun::SetFog(std::int32_t kind, double density, double seconds)
{
    GetRunSky().SetFog(kind, density, seconds);
}

void CSimRun::SetSkyTexture(std::int32_t layer, std::int32_t resourceId)
{
    GetRunSky().LoadSkyImage(layer, resourceId);
}

void CSimRun::SetCloudTexture(std::int32_t layer, std::int32_t resourceId)
{
    GetRunSky().LoadCloudImage(layer, resourceId);
}

void CSimRun::ResetSkyTexture(std::int32_t layer)
{
    GetRunSky().ResetSkyImage(layer);
}

void CSimRun::ResetCloudTexture(std::int32_t layer)
{
    GetRunSky().ResetCloudImage(layer);
}

void CSimRun::AnimateSkyBlend(double ratio, double seconds)
{
    GetRunSky().AnimateSkyFactor(ratio, seconds);
}

void CSimRun::AnimateCloudTransparency(double value, double seconds)
{
    GetRunSky().AnimateCloudFactor(value, seconds);
}

void CSimRun::AnimateCloudLayer(std::int32_t layer, double value, double seconds)
{
    GetRunSky().AnimateCloudLayerFactor(layer, value, seconds);
}

// [SECTION] The ground of the run

void CSimRun::SetTerrainTexture(std::int32_t layer, std::int32_t resourceId)
{
    if (CViewTerrain* terrain = m_world.Terrain())
        terrain->SetTexture(layer, resourceId);
}

void CSimRun::ResetTerrainTexture(std::int32_t layer)
{
    if (CViewTerrain* terrain = m_world.Terrain())
        terrain->ResetTexture(layer);
}

// [SECTION] Finding the run

CSimRun* RunOf(CObjectRunHost* document)
{
    return document ? static_cast<CSimRun*>(document->GetRun()) : nullptr;
}

CSimRun* RunOf(const CKZRData& object)
{
    return RunOf(object.document);
}

CViewerWorld* RunWorldOf(CObjectRunHost* document)
{
    CSimRun* run = RunOf(document);
    return run ? &run->World() : nullptr;
}

CViewerWorld* RunWorldOf(const CKZRData& object)
{
    return RunWorldOf(object.document);
}
