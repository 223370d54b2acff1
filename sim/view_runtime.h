#pragma once
// CViewRuntime: what a viewer run asks of the simulation runtime, the
// scripting module, the sound engine and the sky while it starts, steps and
// releases a layout. Every per-object and per-train call of the run goes
// through here, so the simulation plugs into the loop by installing one
// object (SetViewRuntime) from the composition root.
//
// The base class is the plain default used until those subsystems are
// built: objects get their own viewer operations of CKZRData, trains never
// move, no ATS fires, no script runs and no object sounds. Nothing here
// pretends to simulate.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/math/geometry.h"

class CKZRData;
class CKZRDocument;
class CKZRRailPoint;
class CKZRSYSATS;
class CKZRSYSBell;
class CKZRSYSCamera;
class CKZRSYSTrain;
class CKZRStructureCrossingQJ;
class CRunLineSink;
class CRunWorld;
struct ATSRunState;
struct TrackPosition;

class CViewRuntime {
public:
    virtual ~CViewRuntime() = default;

    // [SECTION] The run
    // The world is starting (before any object starts) and has ended
    // (after every object ended); the world outlives the calls between.
    virtual void RunStarting(CRunWorld& world) {}
    virtual void RunEnded(CRunWorld& world) {}

    // [SECTION] Every object
    // The object's own viewer operations (CKZRData::ViewerInit and so on).
    virtual void ObjectInit(CKZRData& object);
    virtual void ObjectRelease(CKZRData& object);
    virtual void ObjectRestore(CKZRData& object);
    virtual void ObjectFrame(CKZRData& object, double time);
    // The object became (true) or stopped being (false) the active or the
    // viewed object.
    virtual void NotifyActive(CKZRData& object, bool on);
    virtual void NotifyView(CKZRData& object, bool on);

    // [SECTION] Trains
    // Whether the keys, pads and the panel may drive the train (the
    // simulation answers; without it no train is driven).
    virtual bool IsControllable(const CKZRSYSTrain& train) { return false; }
    // The rest of the train's viewer start-up once its cars stand on the
    // track; its cars' sounds.
    virtual void TrainStart(CKZRSYSTrain& train) {}
    virtual void PrepareCarSounds(CKZRSYSTrain& train) {}
    virtual void TrainBeginFrame(CKZRSYSTrain& train) {}
    virtual double GetSpeed(const CKZRSYSTrain& train) { return 0.0; }
    // The train met by looking ahead (null for none) and the kind of the
    // contact: 1 stop, 2 couple front to front, other values couple.
    virtual CKZRSYSTrain* CheckCollision(CKZRSYSTrain& train, int& kind)
    {
        kind = 0;
        return nullptr;
    }
    // Around the frame's look-ahead of every running train (the list is
    // the run's trains as the step began).
    virtual void BeginContactStep(const std::vector<CKZRSYSTrain*>& trains) {}
    virtual void EndContactStep() {}
    virtual void Halt(CKZRSYSTrain& train, int mode) {}
    virtual void ClearAutoSpeed(CKZRSYSTrain& train) {}
    // 0 when the two trains became one (the found train keeps the cars).
    virtual HRESULT Couple(CKZRSYSTrain& moving, CKZRSYSTrain& found, bool frontToFront) { return E_FAIL; }
    virtual void UpdateCars(CKZRSYSTrain& train) {}
    // The train's distance to the eye, kept for its sounds.
    virtual double UpdateCameraDistance(CKZRSYSTrain& train, const Vec3d& eye) { return 0.0; }
    virtual bool IsVisible(const CKZRSYSTrain& train) { return true; }
    virtual double GetSoundRange(const CKZRSYSTrain& train);
    virtual void SetSoundPriority(CKZRSYSTrain& train, int priority) {}
    virtual void UpdateCarSounds(CKZRSYSTrain& train) {}
    // True when the train holds the car or object (points ask before they
    // switch).
    virtual bool Holds(const CKZRSYSTrain& train, const CKZRData& object) { return false; }
    // The train's rear (end 0) or front (end 1) on the track: null when it
    // stands on none.
    virtual const TrackPosition* GetEnd(const CKZRSYSTrain& train, int end);
    // The train a camera following traffic may take; by default every one.
    virtual bool CameraAccepts(const CKZRSYSCamera& camera, const CKZRSYSTrain& train) { return true; }

    // [SECTION] ATS points
    // 0: the ATS looks for trains itself every frame; others: trains find
    // it through the track paths it is linked to.
    virtual int GetDetectionMode(const CKZRSYSATS& ats) { return 0; }
    // The steps an ATS takes every frame are given its record in the run
    // (`record`), which the caller holds beside the ATS; null: the run
    // finds it.
    // The ATS's own step; by default ObjectFrame's.
    virtual void ATSFrame(CKZRSYSATS& ats, ATSRunState* record, double time);
    virtual void ATSBeginFrame(CKZRSYSATS& ats, ATSRunState* record) {}
    virtual void ATSEndFrame(CKZRSYSATS& ats, ATSRunState* record) {}
    // Whether the move a→b crosses the ATS's detection line, halfway within
    // ±tolerance of its height (the simulation's ATS answers).
    virtual bool CrossesSegment(const CKZRSYSATS& ats, const ATSRunState* record, const Vec3d& a, const Vec3d& b,
                                double tolerance)
    {
        return false;
    }
    virtual bool DetectTrain(CKZRSYSATS& ats, ATSRunState* record, CKZRSYSTrain& train, std::uint8_t& direction,
                             std::uint8_t& direct)
    {
        return false;
    }
    virtual void DetectLinked(CKZRSYSATS& ats, CKZRSYSTrain& train) {}
    // The frame's classic detection: between BeginTrainDetection and
    // EndTrainDetection each classic ATS in turn looks at the run's trains
    // (`trains`, the list as its turn begins) one after the other, and
    // fires (Exec) at each train it detects before it looks at the next.
    // A trigger may move any train and add one to the list. By default one
    // DetectTrain and Exec per train.
    virtual void BeginTrainDetection() {}
    virtual void DetectTrains(CKZRSYSATS& ats, ATSRunState* record, const std::vector<CKZRSYSTrain*>& trains);
    virtual void EndTrainDetection() {}
    virtual void Exec(CKZRSYSATS& ats, CKZRSYSTrain* train, std::uint8_t direction, std::uint8_t direct) {}

    // [SECTION] Bells, crossings and cameras
    virtual void PlayBell(CKZRSYSBell& bell, int priority, double time) {}
    virtual void PlayCrossing(CKZRStructureCrossingQJ& crossing, int priority, double time) {}
    virtual void TakeView(CKZRSYSCamera& camera) {}
    // The train's camera modes: cursor left and right (or pad 0's BACK)
    // switch them, true when the mode changed; the current mode's name
    // ("--" for the default mode) and whether the object labels may show
    // in it.
    virtual bool ProcessCameraModeKeys(CKZRSYSTrain& train) { return false; }
    virtual std::u16string GetCameraModeName(const CKZRSYSTrain& train) { return u"--"; }
    virtual bool CameraModeShowsLabels(const CKZRSYSTrain& train) { return true; }
    // The test-run marker of an ATS, emitter or motion path, as lines.
    virtual void AddMarkers(CKZRData& object, CRunLineSink& lines) {}

    // [SECTION] The document's run
    // The layout's due commands, through the executor the simulation
    // installs.
    virtual void ExecuteLayoutCommands(CKZRDocument& document);
    virtual void SkyStart(CKZRDocument& document) {}
    virtual void SkyFrame(CKZRDocument& document) {}
    virtual void SkyRelease(CKZRDocument& document) {}
    // Interpreter, module, every script of the layout, its objects and its
    // trains, then the "init" event. By default these go to the installed
    // script host (CViewScriptHost below).
    virtual void StartScripts(CKZRDocument& document);
    virtual void StopScripts(CKZRDocument& document);
    virtual void TickScriptEvents(CKZRDocument& document, double time);
    virtual void DrawScriptLogWindow(CKZRDocument& document);
    // The side panel's rows of the scripts (the script log's open button).
    virtual void DrawScriptPanel(CKZRDocument& document);
    // The mini-map's click on a point: its next branch, as the panel's
    // switch does.
    virtual void SwitchPointToNext(CKZRRailPoint& point) {}

    // [SECTION] Sound
    // The viewer plays the run's sounds itself (ViewerSound); this tells
    // the simulation that the camera went below (11) or above (8) the land.
    virtual void SelectReverb(int preset) {}
};

// The scripting subsystem as a run reaches it, installed on its own so that
// the simulation's runtime and the scripts plug in independently. The
// default runs no script and draws nothing.
class CViewScriptHost {
public:
    virtual ~CViewScriptHost() = default;
    virtual void Start(CKZRDocument& document) {}
    virtual void Stop(CKZRDocument& document) {}
    virtual void Tick(CKZRDocument& document, double time) {}
    virtual void DrawLogWindow(CKZRDocument& document) {}
    virtual void DrawPanel(CKZRDocument& document) {}
    // A problem of the run the user must hear of, for the object with the
    // id: a line of the script log, whose window opens. Without scripting
    // the run keeps it in the application log only.
    virtual void ReportRunProblem(CKZRDocument& document, std::int32_t id, std::string_view message) {}
};

// Null puts the default back. The caller keeps the object alive.
void SetViewScriptHost(CViewScriptHost* host);
CViewScriptHost& GetViewScriptHost();

// The installed runtime; the plain default above until one is installed.
// Null puts the default back. The caller keeps the object alive.
void SetViewRuntime(CViewRuntime* runtime);
CViewRuntime& GetViewRuntime();
