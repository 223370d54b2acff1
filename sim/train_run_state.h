#pragma once
// TrainRunState: what a train keeps while the viewer runs the layout: its
// speed factor and where it comes from (a wait on a status value, a timed
// change, an automatic speed change, a delayed one, speed limits, cruise
// control), its odometer and direction, the formation values the run reads
// and the settings copied at the start. The run holds it (CRunStates),
// fills it when the train starts and steps it each frame; it goes with the
// run, and the layout file never holds it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "layout/objects/track/track_position.h"

class CKZRData;
class CViewTrainCamera;

// One thing met by a walk ahead of a train.
struct TrainForwardEntry {
    enum Kind : std::int32_t { kTrain = 0, kPoint = 1, kTurntable = 2, kTrackEnd = 3 };
    std::int32_t kind = kTrain;
    double distance = 0.0;
    CKZRData* object = nullptr;
    std::int32_t end = 0; // the end of the train met: 0 head, 1 tail
};

struct TrainRunState {
    static constexpr int kAccelerationBands = 100;
    static constexpr int kNotchFactors = 48;
    static constexpr int kTrainNumberBytes = 64;

    // The front bogie of the first car and the rear bogie of the last as the
    // frame began: program ATS see the move since then.
    Vec3d frameStartBogies[2];
    bool frameStartBogiesKnown = false;
    // Whether a bogie moved further in this frame than a classic ATS probe
    // reaches; worked out by the frame's first look of a classic ATS at the
    // train (CATSRunBehaviour::ViewTrain).
    bool frameMoveChecked = false;
    bool frameMovedFar = false;

    // Formation values and speeds. Speeds are factors 0..1 of maxSpeed.
    double maxSpeed = 120.0;     // km/h, 1..2000
    double speedPerSecond = 0.0; // layout units per second at factor 1
    double factor = 0.0;
    double frameStartFactor = 0.0;
    double acceleration[kAccelerationBands] = {};
    double accFactor = 1.0; // 0.1..10
    double brkFactor = 1.0; // 0.1..10
    std::int32_t keyFlags = 0;
    float gauge = 1.0f;

    std::int32_t direction = 1;
    bool frontRunning = true;
    double odometer = 0.0;
    double lastMotionTime = 0.0;
    double lastKeyTime = 0.0;
    double lastNotchTime = 0.0;
    std::int32_t notch = 0;
    std::int32_t previousNotch = 0;
    std::int32_t accNotches = 5;
    std::int32_t brkNotches = 3;
    float notchFactors[kNotchFactors] = {};
    // Notch speeds and the speeds where each notch stops pulling (km/h),
    // indexed 0..accNotches.
    static constexpr int kMaxNotches = 16;
    double notchSpeeds[kMaxNotches + 1] = {};
    double notchThresholds[kMaxNotches + 1] = {};
    std::int32_t inputMode = 0; // 0 voltage, 1 notch
    // Edge latches of the driving and camera keys (TrainKeyLatch).
    std::uint8_t keyEdges[16] = {};

    struct AutoSpeedChange {
        bool active = false;
        bool timeMode = false;
        double startFactor = 0.0;
        double targetFactor = 0.0;
        double distance = 0.0;
        double travelled = 0.0;
        double lastOdometer = 0.0;
        double lastTime = 0.0;
        double rate = 0.0; // factor per second
    } autoSpeed;
    struct DelayedAutoSpeed {
        bool armed = false;
        double dueTime = 0.0;
        double targetFactor = 0.0;
        double distance = 0.0;
        bool turnFirst = false;
    } delayed;
    struct TimedChange {
        bool active = false;
        double startTime = 0.0;
        double endTime = 0.0;
        double startFactor = 0.0;
        double targetFactor = 0.0;
    } timed;
    // A wait on a status value of the layout (common) or of the train (data):
    // one of the names is set while waiting.
    bool waiting = false;
    std::string waitCommon;
    std::string waitData;
    struct SpeedLimit {
        bool active = false;
        double factor = 0.0;
        double lastUpdate = 0.0;
    } lower, upper;
    struct CruiseControl {
        static constexpr double kHoldSeconds = 4.0;
        bool enabled = false;
        double factor = 0.0;
        double searchDistance = 0.0;
        double stopDistance = 0.0;
        double baseTime = 0.0;
        bool transition = false;
        std::int32_t stage = 0; // 0..5
        double startTime = 0.0;
        double startFactor = 0.0;
        double endFactor = 0.0;
        double duration = 0.0;
        bool hold = false;
        double holdStart = 0.0;
    } cruise;

    std::int32_t couplingATS = 0;
    std::int32_t splitSourceId = 0;
    std::int32_t splitNewId = 0;
    bool couplingEnabled = true;
    bool dummyMode = false;
    bool fixedVolume = false;
    // Set while a turntable carries the train: key driving leaves it alone.
    bool carriedByTurntable = false;
    // The driving keys held when the train took over another's cars by
    // coupling, and whether they wait for a release before acting again.
    std::int32_t keyLatches = 0;
    bool keyLatchHold = false;
    // Bit 0 the up arrow, bit 1 the down arrow: held through a coupling,
    // they act again once let go.
    std::uint8_t arrowHolds = 0;
    bool tiltDisabled = false;
    bool homeKeyEnabled = false;
    bool endKeyEnabled = false;
    bool reverseAtStart = false;
    bool turnAtStart = false;
    bool undergroundLightOff = false;
    std::int32_t soundPriority = 0;
    std::int32_t soundPlayMode = 2;
    double lastCompressorTime = 0.0;
    double lastJointTime = 0.0;
    // The car nearest to the camera (index from the first car) and its
    // distance, found each frame for the sounds.
    std::int32_t nearestCar = -1;
    double nearestCarDistance = 999999999.9;
    std::int32_t typeCode = 0;                // 0..7
    char trainNumber[kTrainNumberBytes] = {}; // UTF-8
    char16_t trainNumberWide[24] = {};

    // The camera modes while the train runs, the current one's id, its
    // name as the caption shows it, and what it hands to the viewer.
    std::vector<std::shared_ptr<CViewTrainCamera>> cameraModes;
    std::int32_t cameraModeId = 1;
    std::u16string cameraModeName = u"--";
    bool globalCameraInUse = false;
    bool cameraViewerFlag = false;

    // What the run changes of the layout's train and its end puts back.
    bool saved = false;
    TrackPosition savedHead;
    std::uint8_t savedLayoutDirection = 1;

    // The last walk ahead (kept to spare an allocation per frame).
    std::vector<TrainForwardEntry> forward;
};
