#pragma once
// The executor of the commands aimed at the layout itself: weather and sky,
// the ticker, terrain textures, level-crossing groups, common and process
// status values, and calls of other ATS. It works out and clamps each
// command's arguments and hands them to the run's services (sky, ticker,
// terrain, ATS), which the parts of the viewer that own them fill in; until
// they do, those commands change nothing.
//
// The commands are one table, a row per code: its ATS log line, the value
// the row hands its handler and the handler, made from the layout's rows of
// the ATS commands (layout/objects/system/ats_commands.def), which the
// editor's catalogue is made from too. The status operators on the common
// and process values (status_operators.h) come before the table.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "layout/document/core/document_run.h"

class CKZRDocument;

// What the layout's commands drive. Times in seconds, ratios 0..1. The
// default does nothing and knows no weather emitter and no ATS.
class CLayoutRunServices {
public:
    virtual ~CLayoutRunServices() = default;
    virtual bool HasWeatherEmitter() { return false; }
    virtual void StartWeather() {}
    virtual void StopWeather() {}
    virtual void GenerateWeather(std::int32_t kind) {}
    virtual void ShowTickerMessage(const std::u16string& text, double now) {}
    virtual void ClearTicker() {}
    virtual void SetSunPosition(double longitude, double latitude) {}
    virtual void SetLightType(std::int32_t type, double seconds) {}
    virtual void SetSkyTexture(std::int32_t layer, std::int32_t resourceId) {}
    virtual void SetSkyBlend(double ratio) {}
    virtual void SetCloudTexture(std::int32_t layer, std::int32_t resourceId) {}
    virtual void SetCloudTransparency(double value) {}
    virtual void SetCloudBlendMode(std::int32_t layer, std::int32_t mode) {}
    virtual void SetCloudVisible(std::int32_t layer, bool visible) {}
    virtual void SetFog(std::int32_t kind, double density, double seconds) {}
    virtual void AnimateSkyBlend(double ratio, double seconds) {}
    virtual void AnimateCloudTransparency(double value, double seconds) {}
    virtual void AnimateCloudLayer(std::int32_t layer, double value, double seconds) {}
    virtual void ResetSkyTexture(std::int32_t layer) {}
    virtual void ResetCloudTexture(std::int32_t layer) {}
    virtual void SetTerrainTexture(std::int32_t layer, std::int32_t resourceId) {}
    virtual void ResetTerrainTexture(std::int32_t layer) {}
    // Whether an ATS of that id exists, and running it (with the running
    // train of that id, 0 for none, and both trigger flags set).
    virtual bool HasATS(std::int32_t atsId) { return false; }
    virtual void RunATS(std::int32_t atsId, std::int32_t trainId) {}
};

struct LayoutCommandCall;

using LayoutCommandHandler = void (*)(LayoutCommandCall& call, std::int32_t argument);

struct LayoutCommand {
    std::int32_t code;
    const char* logLine;   // the ATS log's command text; a handler may write another or none
    std::int32_t argument; // handed to the handler; what it means is the handler's
    LayoutCommandHandler handler;
};

// Every row, in ascending code order, each code once.
std::span<const LayoutCommand> LayoutCommandTable();
// The row of the code, or null for a code the layout does not carry out.
const LayoutCommand* FindLayoutCommand(std::int32_t code);

class CLayoutExecutor : public CLayoutCommandExecutor {
public:
    // An ATS whose commands call ATS in turn nests no deeper than this.
    static constexpr int kMaxCallDepth = 16;

    void ExecLayoutCommand(CKZRDocument& document, const ATSRunCommand& command, std::int32_t value) override;
    // Null puts the default back; the caller keeps ownership.
    void SetServices(CLayoutRunServices* services);
    CLayoutRunServices& Services() { return *m_services; }
    // Runs the ATS of parameter 0 (with the command's train or none) and
    // writes the log line; a missing ATS or too deep a chain of calls runs
    // nothing and writes none.
    void CallATS(CKZRDocument& document, const ATSRunCommand& command, bool withTrain, std::string_view logLine);

private:
    CLayoutRunServices m_noServices;
    CLayoutRunServices* m_services = &m_noServices;
    int m_callDepth = 0;
};

// The layout executor the run installs (its services are set through it).
CLayoutExecutor& SimLayoutExecutor();
