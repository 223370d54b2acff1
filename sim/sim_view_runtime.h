#pragma once
// CSimViewRuntime: what the simulation runtime answers when the viewer runs
// a layout: program ATS are found by the trains through the track paths,
// trains start, begin their frames, halt and drive their cars through their
// run behaviour, and the layout's commands that call an ATS reach the ATS
// of the running world. Installed with the rest of the runtime.
#include <memory>
#include <vector>

#include "sim/ats_behaviour.h"
#include "sim/train_motion.h"
#include "sim/view_runtime.h"
#include "sim/view_ticker.h"

class CSimRun;
class CRunWorld;

class CSimViewRuntime : public CViewRuntime {
public:
    CSimViewRuntime();
    ~CSimViewRuntime() override;

    // A world starts: its run is made for the world's document; the world
    // ends: its run goes.
    void RunStarting(CRunWorld& world) override;
    void RunEnded(CRunWorld& world) override;
    int GetDetectionMode(const CKZRSYSATS& ats) override;
    // The train's own drivable rule (cars on the track, not a dummy).
    bool IsControllable(const CKZRSYSTrain& train) override;
    void TrainBeginFrame(CKZRSYSTrain& train) override;
    double GetSpeed(const CKZRSYSTrain& train) override;
    void Halt(CKZRSYSTrain& train, int mode) override;
    // After a look-ahead stop: cruise control off.
    void ClearAutoSpeed(CKZRSYSTrain& train) override;
    void UpdateCars(CKZRSYSTrain& train) override;
    // The train's start options once every train stands on the track.
    void TrainStart(CKZRSYSTrain& train) override;
    // The step's look-ahead reads the trains' ends gathered once; halting
    // and coupling during the step update the two trains' rows.
    void BeginContactStep(const std::vector<CKZRSYSTrain*>& trains) override;
    void EndContactStep() override;
    CKZRSYSTrain* CheckCollision(CKZRSYSTrain& train, int& kind) override;
    HRESULT Couple(CKZRSYSTrain& moving, CKZRSYSTrain& found, bool frontToFront) override;

    // ATS points: classic ones detect trains by their bogies every frame,
    // program ones by the bogies' moves across them.
    void ATSFrame(CKZRSYSATS& ats, ATSRunState* record, double time) override;
    void ATSBeginFrame(CKZRSYSATS& ats, ATSRunState* record) override;
    void ATSEndFrame(CKZRSYSATS& ats, ATSRunState* record) override;
    bool CrossesSegment(const CKZRSYSATS& ats, const ATSRunState* record, const Vec3d& a, const Vec3d& b,
                        double tolerance) override;
    bool DetectTrain(CKZRSYSATS& ats, ATSRunState* record, CKZRSYSTrain& train, std::uint8_t& direction,
                     std::uint8_t& direct) override;
    void DetectLinked(CKZRSYSATS& ats, CKZRSYSTrain& train) override;
    // The classic ATS with a record walk views of the trains gathered for
    // the first of them (ViewTrain), refreshed after every trigger and
    // gathered again for the next ATS's list.
    void BeginTrainDetection() override;
    void DetectTrains(CKZRSYSATS& ats, ATSRunState* record, const std::vector<CKZRSYSTrain*>& trains) override;
    void EndTrainDetection() override;
    void Exec(CKZRSYSATS& ats, CKZRSYSTrain* train, std::uint8_t direction, std::uint8_t direct) override;
    void AddMarkers(CKZRData& object, CRunLineSink& lines) override;
    // Ground cameras: the trains their run filter lets through while their
    // tracing is on; the one nearest to its train takes the view.
    bool CameraAccepts(const CKZRSYSCamera& camera, const CKZRSYSTrain& train) override;
    void TakeView(CKZRSYSCamera& camera) override;
    // The sounds of the cars: the nearest car of each train, the priority
    // the viewer gives a train near enough, and the cars' sound steps.
    double UpdateCameraDistance(CKZRSYSTrain& train, const Vec3d& eye) override;
    double GetSoundRange(const CKZRSYSTrain& train) override;
    void SetSoundPriority(CKZRSYSTrain& train, int priority) override;
    void UpdateCarSounds(CKZRSYSTrain& train) override;
    // The bells and crossings the viewer chose to sound this frame.
    void PlayBell(CKZRSYSBell& bell, int priority, double time) override;
    void PlayCrossing(CKZRStructureCrossingQJ& crossing, int priority, double time) override;
    // The run's sky (RunSkyOf) from the layout's settings, each frame at
    // the camera, and its end.
    void SkyStart(CKZRDocument& document) override;
    void SkyFrame(CKZRDocument& document) override;
    void SkyRelease(CKZRDocument& document) override;
    // The train's camera modes: the arrow keys and pad BACK step through
    // them; the caption names the current one; the outside views and the
    // global camera show the object labels.
    bool ProcessCameraModeKeys(CKZRSYSTrain& train) override;
    std::u16string GetCameraModeName(const CKZRSYSTrain& train) override;
    bool CameraModeShowsLabels(const CKZRSYSTrain& train) override;
    void SwitchPointToNext(CKZRRailPoint& point) override;

    // The run's ticker: the layout's commands and the scripts queue its
    // messages; emptied when a run starts.
    CViewTicker& Ticker() { return m_ticker; }

private:
    void EndRun();
    void GatherTrainViews(const std::vector<CKZRSYSTrain*>& trains);
    void RefreshTrainViews();

    CViewTicker m_ticker;
    std::unique_ptr<CSimRun> m_run;
    TrainContactTable m_contacts;
    bool m_contactStep = false;
    // The frame's detection: one view per train of the list, in its order,
    // valid while m_trainViewsValid.
    std::vector<ATSTrainView> m_trainViews;
    bool m_detectionStep = false;
    bool m_trainViewsValid = false;
};
