#pragma once
// CSimRun: one run of a layout as the simulation holds it while the viewer
// runs the document: the viewer's world the run happens in, the run's
// ticker, what the objects keep while they run (the CRunStates it is), and
// the answers to the layout's commands that reach the ATS, the sky and the
// ground of the run. The runtime makes one when the viewer
// starts a world and drops it when the world ends. A behaviour reaches the
// run through the document of the object it was called for (RunOf): an
// object of another document sees no run, and nothing reaches a world
// after its run ended.
#include <cstdint>
#include <string>

#include "sim/layout_executor.h"
#include "sim/run_states.h"

class CKZRData;
class CKZRDocument;
class CRunWorld;
class CViewTicker;

class CSimRun final : public CLayoutRunServices, public CRunStates {
public:
    // The run of the world's document: the document links to it until it
    // goes (RunOf).
    CSimRun(CRunWorld& world, CViewTicker& ticker);
    ~CSimRun() override;
    CSimRun(const CSimRun&) = delete;
    CSimRun& operator=(const CSimRun&) = delete;

    CRunWorld& World() const { return m_world; }
    CViewTicker& Ticker() const { return m_ticker; }

    // CLayoutRunServices: the layout's calls of an ATS, its ticker, sky and
    // ground, answered by the running world.
    bool HasATS(std::int32_t atsId) override;
    void RunATS(std::int32_t atsId, std::int32_t trainId) override;
    void ShowTickerMessage(const std::u16string& text, double now) override;
    void ClearTicker() override;
    bool HasWeatherEmitter() override;
    void StartWeather() override;
    void StopWeather() override;
    void GenerateWeather(std::int32_t kind) override;
    void SetSunPosition(double longitude, double latitude) override;
    void SetLightType(std::int32_t type, double seconds) override;
    void SetSkyBlend(double ratio) override;
    void SetCloudTransparency(double value) override;
    void SetCloudBlendMode(std::int32_t layer, std::int32_t mode) override;
    void SetCloudVisible(std::int32_t layer, bool visible) override;
    void SetFog(std::int32_t kind, double density, double seconds) override;
    void SetSkyTexture(std::int32_t layer, std::int32_t resourceId) override;
    void SetCloudTexture(std::int32_t layer, std::int32_t resourceId) override;
    void ResetSkyTexture(std::int32_t layer) override;
    void ResetCloudTexture(std::int32_t layer) override;
    void SetTerrainTexture(std::int32_t layer, std::int32_t resourceId) override;
    void ResetTerrainTexture(std::int32_t layer) override;
    void AnimateSkyBlend(double ratio, double seconds) override;
    void AnimateCloudTransparency(double value, double seconds) override;
    void AnimateCloudLayer(std::int32_t layer, double value, double seconds) override;

private:
    CRunWorld& m_world;
    CViewTicker& m_ticker;
};

// The run the document (or the object's document) takes part in; null
// between runs and for an object without a document.
CSimRun* RunOf(CObjectRunHost* document);
CSimRun* RunOf(const CKZRData& object);
// That run's world, the same way.
CRunWorld* RunWorldOf(CObjectRunHost* document);
CRunWorld* RunWorldOf(const CKZRData& object);
