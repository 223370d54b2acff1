// The plain viewer runtime: the objects' own viewer operations and the
// train fields the layout object model already keeps; everything the
// simulation, scripts and sound would do is left undone.
#include "sim/view_runtime.h"

#include "layout/document/core/document.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/run/object_run.h"
#include "layout/objects/system/sys_ats.h"
#include "layout/objects/trains/train.h"

namespace {

// The defaults are real objects, so the getters below can return a reference even when nothing is
// installed; the pointers beside them own nothing.
CViewRuntime g_plainRuntime;
CViewRuntime* g_runtime = nullptr;
CViewScriptHost g_noScripts;
CViewScriptHost* g_scriptHost = nullptr;

} // namespace

void CViewRuntime::ObjectInit(CKZRData& object)
{
    object.ViewerInit();
}

void CViewRuntime::ObjectRelease(CKZRData& object)
{
    object.ViewerRelease();
}

void CViewRuntime::ObjectRestore(CKZRData& object)
{
    object.ViewerRestore();
}

void CViewRuntime::ObjectFrame(CKZRData& object, double time)
{
    object.ViewerFrame(time);
}

void CViewRuntime::ATSFrame(CKZRSYSATS& ats, ATSRunState*, double time)
{
    // Goes through the virtual ObjectFrame, so a runtime that overrides only that one also
    // receives the steps of the ATS.
    ObjectFrame(ats, time);
}

void CViewRuntime::DetectTrains(CKZRSYSATS& ats, ATSRunState* record, const std::vector<CKZRSYSTrain*>& trains)
{
    // A trigger may add a train to the list: walk it as the turn began.
    const std::vector<CKZRSYSTrain*> walk = trains;
    for (CKZRSYSTrain* train : walk) {
        // Reset for each train, so that flags set for one train cannot reach the Exec of the next.
        std::uint8_t direction = 0, direct = 0;
        if (DetectTrain(ats, record, *train, direction, direct))
            Exec(ats, train, direction, direct);
    }
}

void CViewRuntime::ExecuteLayoutCommands(CKZRDocument& document)
{
    document.ProcessCommands();
}

void CViewRuntime::NotifyActive(CKZRData& object, bool on)
{
    object.NotifyActive(on);
}

void CViewRuntime::NotifyView(CKZRData& object, bool on)
{
    object.NotifyView(on);
}

double CViewRuntime::GetSoundRange(const CKZRSYSTrain& train)
{
    return train.soundRadius;
}

const TrackPosition* CViewRuntime::GetEnd(const CKZRSYSTrain& train, int end)
{
    // Any end other than 0 is taken as the front.
    const TrackPosition& position = end == 0 ? train.tailPosition : train.headPosition;
    // The pointer leads into the train itself, so it is valid only while the train lives and
    // follows later changes of its position.
    return position.object ? &position : nullptr;
}

void CViewRuntime::StartScripts(CKZRDocument& document)
{
    // The host is looked up anew in each of these calls, so the same one should stay installed
    // from Start to Stop; a host swapped in between would be stopped without having been started.
    GetViewScriptHost().Start(document);
}

void CViewRuntime::StopScripts(CKZRDocument& document)
{
    GetViewScriptHost().Stop(document);
}

void CViewRuntime::TickScriptEvents(CKZRDocument& document, double time)
{
    GetViewScriptHost().Tick(document, time);
}

void CViewRuntime::DrawScriptLogWindow(CKZRDocument& document)
{
    GetViewScriptHost().DrawLogWindow(document);
}

void CViewRuntime::DrawScriptPanel(CKZRDocument& document)
{
    GetViewScriptHost().DrawPanel(document);
}

void SetViewScriptHost(CViewScriptHost* host)
{
    g_scriptHost = host;
}

CViewScriptHost& GetViewScriptHost()
{
    // Chosen at the moment of the call: a reference kept by a caller does not follow a later
    // SetViewScriptHost.
    return g_scriptHost ? *g_scriptHost : g_noScripts;
}

void SetViewRuntime(CViewRuntime* runtime)
{
    g_runtime = runtime;
}

CViewRuntime& GetViewRuntime()
{
    // Null in g_runtime selects the plain default, so this works before any runtime is installed
    // and again after SetViewRuntime with null.
    return g_runtime ? *g_runtime : g_plainRuntime;
}
