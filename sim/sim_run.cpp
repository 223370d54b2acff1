/*
 * Passes a running layout's commands on to the world the run happens in, to its sky or to its
 * ticker, and finds the run and its world from a document or an object. The world and the ticker
 * are held by reference, so both must outlive the run. The look-ups go from document to record
 * store, from store to run and from run to world, and a null at one step comes out as null at the
 * end. Sky and ground values go on as they came, with no range check on the way.
 */
#include "sim/sim_run.h"

#include "layout/document/core/document.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/system/sys_ats.h"
#include "sim/run_sky.h"
#include "sim/run_world.h"
#include "sim/view_runtime.h"
#include "sim/view_ticker.h"

// The base is built before m_world and m_ticker are bound, so the document is taken from the
// parameter, and the base may keep the `this` it gets but must not use the run through it yet.
CSimRun::CSimRun(CRunWorld& world, CViewTicker& ticker)
    : CRunStates(world.GetDocument(), this), m_world(world), m_ticker(ticker)
{
}

CSimRun::~CSimRun() = default;

bool CSimRun::HasATS(std::int32_t atsId)
{
    return m_world.FindATS(atsId) != nullptr;
}

void CSimRun::RunATS(std::int32_t atsId, std::int32_t trainId)
{
    // Train id 0 means that no train is named: RunATS(7, 0) looks up ATS 7 and executes it at once
    // with a null train and both flags set to 1, or does nothing if there is no ATS 7. With
    // another id the world resolves both ids, and its error code ends here because RunATS returns
    // nothing.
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
    return RunSkyOf(&m_world).HasWeatherEmitter();
}

void CSimRun::StartWeather()
{
    RunSkyOf(&m_world).StartWeather();
}

void CSimRun::StopWeather()
{
    RunSkyOf(&m_world).StopWeather();
}

void CSimRun::GenerateWeather(std::int32_t kind)
{
    RunSkyOf(&m_world).SetWeather(kind);
}

void CSimRun::SetSunPosition(double longitude, double latitude)
{
    RunSkyOf(&m_world).SetSunPos(longitude, latitude);
}

void CSimRun::SetLightType(std::int32_t type, double seconds)
{
    RunSkyOf(&m_world).SetSunType(type, seconds);
}

void CSimRun::SetSkyBlend(double ratio)
{
    RunSkyOf(&m_world).SetSkyFactor(ratio);
}

void CSimRun::SetCloudTransparency(double value)
{
    RunSkyOf(&m_world).SetCloudFactor(value);
}

void CSimRun::SetCloudBlendMode(std::int32_t layer, std::int32_t mode)
{
    RunSkyOf(&m_world).SetCloudBlendMode(layer, mode);
}

void CSimRun::SetCloudVisible(std::int32_t layer, bool visible)
{
    RunSkyOf(&m_world).SetCloudDisp(layer, visible);
}

void CSimRun::SetFog(std::int32_t kind, double density, double seconds)
{
    RunSkyOf(&m_world).SetFog(kind, density, seconds);
}

void CSimRun::SetSkyTexture(std::int32_t layer, std::int32_t resourceId)
{
    RunSkyOf(&m_world).LoadSkyImage(layer, resourceId);
}

void CSimRun::SetCloudTexture(std::int32_t layer, std::int32_t resourceId)
{
    RunSkyOf(&m_world).LoadCloudImage(layer, resourceId);
}

void CSimRun::ResetSkyTexture(std::int32_t layer)
{
    RunSkyOf(&m_world).ResetSkyImage(layer);
}

void CSimRun::ResetCloudTexture(std::int32_t layer)
{
    RunSkyOf(&m_world).ResetCloudImage(layer);
}

void CSimRun::AnimateSkyBlend(double ratio, double seconds)
{
    RunSkyOf(&m_world).AnimateSkyFactor(ratio, seconds);
}

void CSimRun::AnimateCloudTransparency(double value, double seconds)
{
    RunSkyOf(&m_world).AnimateCloudFactor(value, seconds);
}

void CSimRun::AnimateCloudLayer(std::int32_t layer, double value, double seconds)
{
    RunSkyOf(&m_world).AnimateCloudLayerFactor(layer, value, seconds);
}

// [SECTION] The ground of the run

void CSimRun::SetTerrainTexture(std::int32_t layer, std::int32_t resourceId)
{
    m_world.SetTerrainTexture(layer, resourceId);
}

void CSimRun::ResetTerrainTexture(std::int32_t layer)
{
    m_world.ResetTerrainTexture(layer);
}

// [SECTION] Finding the run

CSimRun* RunOf(CObjectRunHost* document)
{
    CRunStates* states = RunStatesOf(document);
    // Null has two sources: the document has no store, or its store is a test's own and belongs to
    // no run.
    return states ? states->Run() : nullptr;
}

CSimRun* RunOf(const CKZRData& object)
{
    return RunOf(object.document);
}

CRunWorld* RunWorldOf(CObjectRunHost* document)
{
    CSimRun* run = RunOf(document);
    return run ? &run->World() : nullptr;
}

CRunWorld* RunWorldOf(const CKZRData& object)
{
    return RunWorldOf(object.document);
}
