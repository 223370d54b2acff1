#pragma once
// What a car keeps while the viewer runs a layout: its switches and forced
// lights, the wheel turn, the roll from the rail cant and the tilt into
// curves, the run's light colours and the beams of its light definitions,
// the carried objects, the texture standing in for the part's second
// texture, the scene's lighting of the car, its doors and door indicators,
// its pantographs and the wave slots of its sounds. The run holds one
// record per car, made when the car starts running and dropped with the
// run; the car drawing reads it, and outside a run draws from a default
// one. The layout file never holds it. The door definitions the door nodes
// keep are declared here too.
//
// Index
//   [SECTION] Beams
//   [SECTION] Doors
//   [SECTION] Wave slots
//   [SECTION] Car run state
//   [SECTION] Node transform
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/math/geometry.h"
#include "layout/objects/base/run/view_light.h"
#include "layout/parts/train_parts.h"

class CKZRData;
class COptionResource;
class CTrainSrcDoor;

// [SECTION] Beams

// The beam of a light definition at its world place: the main beam and its
// near glow. The viewer's light list takes them from here.
struct CarBeamLight {
    Vec3d position;
    Vec3d direction;
    float colour[4] = {0, 0, 0, 1};
    float range = 0.0f;
    float coneAngle = 0.0f;
    float intensity = 0.0f;
    float strength = 1.0f; // the strength factor
    bool enabled = false;
    // The scene's light of the beam (none when the run has no light list).
    ViewLightHandle light;
};

// [SECTION] Doors

enum CarDoorState : std::int32_t {
    kDoorClosedInitial = 0,
    kDoorOpen = 1,
    kDoorClosed = 2,
    kDoorOpening = 3,
    kDoorClosing = 4,
    kDoorOpeningPaused = 5,
    kDoorClosingPaused = 6,
};

// Leaf kinds of the doors with leaves: two-phase leaves and swinging leaves.
constexpr std::int32_t kLeafTwoPhaseFirst = 0x1606;
constexpr std::int32_t kLeafTwoPhaseLast = 0x1609;
constexpr std::int32_t kLeafSwing = 0x160A;

// A door as its train part defines it.
struct CarDoorLeafDefinition {
    bool present = false;
    float slideDistance = 0.0f, slideTime = 0.0f;
    float outDistance = 0.0f, outTime = 0.0f;
    float swingAngle = 0.0f, swingTime = 0.0f;
    Vec3d base;
};
struct CarDoorDefinition {
    std::int32_t side = 0;     // 0 or 1
    std::int32_t mode = 0;     // 0: the door drives the door indicators
    std::int32_t number = 0;   // door number operations name
    std::int32_t type = 0;     // 0 plug/slide door, 1 swing door
    std::int32_t leafKind = 0; // 0 simple, 0x1606..0x160A doors with leaves
    float slideDistance = 0.0f, slideTime = 0.0f;
    float outDistance = 0.0f, outTime = 0.0f;
    float swingAngle = 0.0f, swingTime = 0.0f;
    float hingeX = 0.0f, hingeZ = 0.0f;
    CarDoorLeafDefinition leaves[2];

    bool HasLeaves() const { return leafKind != 0; }
    // Doors that swing: type 1 simple doors and swinging leaves.
    bool Swings() const { return HasLeaves() ? leafKind == kLeafSwing : type == 1; }
};
// The definition read from the part's door node. Records 0x133A (sliding)
// and 0x133B (swinging) make simple doors; 0x1606..0x160A doors with leaves.
CarDoorDefinition ReadDoorDefinition(const CTrainSrcDoor& source);

// The animation state of a simple door or of one leaf.
struct CarDoorLeafState {
    std::int32_t state = kDoorClosedInitial;
    bool slidePhase = false;
    float slideSpeed = 0.0f, outSpeed = 0.0f, swingSpeed = 0.0f;
    float slideSign = 1.0f, outSign = 1.0f, swingSign = 1.0f;
    float slideOffset = 0.0f, outOffset = 0.0f, swingAngle = 0.0f;
    // Limits of the movement (the definition's distances, made positive).
    float slideLimit = 0.0f, outLimit = 0.0f, swingLimit = 0.0f;
};

// A door node's state in the run: a simple door moves its first leaf.
struct CarDoorRunState {
    CarDoorLeafState leaves[2];
    // The state of the door (of its first leaf for a door with leaves).
    std::int32_t Status() const { return leaves[0].state; }
};

// [SECTION] Wave slots

struct CarWaveSlot {
    static constexpr int kTagUnits = 47;
    std::u16string tag;
    std::int32_t id = 0;
    // The assigned wave's wave-bank entry, found through the train's (or the
    // layout's) sound index (opaque here); none: the part's default.
    const void* wave = nullptr;
    std::int32_t handle = 0;
    std::int32_t voice = 0;
};
enum CarWaveSlotIndex : int {
    kWaveBrake,
    kWaveHorn1,
    kWaveHorn2,
    kWaveLow,
    kWaveHigh,
    kWaveJoint1,
    kWaveJoint2,
    kWaveIdle,
    kWaveVVVF,
    kWaveSL1,
    kWaveSL2,
    kWaveSL3,
    kWaveCompressor,
    kWavePower,
    kWaveDiesel,
    kWaveDoorOpen,
    kWaveDoorClose,
    kWaveSlotCount
};

// [SECTION] Car run state

// A light definition's colour (RGBA) and intensity.
struct CarLightParam {
    float colour[4] = {0, 0, 0, 0};
    float intensity = 0.0f;
};

// The record starts on a cache line of its own, and that line holds what
// the frame's step of every car reads and writes: the wheel turn, the roll
// and tilt, the door indicators and the clock of the door step, and
// whether there are beams, moving doors or carried objects to look at. The
// run keeps one record per car, side by side: a car's frame reads one line
// of its record unless a head light lights its beams, a door moves or it
// carries objects.
struct alignas(64) CarRunState {
    static constexpr int kOptionSlots = 16;
    static constexpr int kHeadmarks = 8;
    static constexpr int kCarriedSlots = 4;
    static constexpr int kLightParams = 8;

    // [hot] Every frame.
    double odometer = 0.0;
    double wheelFraction = 0.0;
    std::int32_t wheelFrameCount = 0;
    float wheelRadius = 0.0f;
    float cantRoll = 0.0f;
    float curveSide = 0.0f;
    float bodyTilt = 0.0f;
    float totalRoll = 0.0f;
    float heightOffset = 0.0f;
    std::int16_t beamCount = 0;
    // Whether a beam shone after the last beam step: while none does and no
    // head light is drawn, the beams are not looked at.
    bool beamsLit = false;
    // Whether the door step has something to do: a door moves, or one of
    // the car's door operations changed a door since the last step. While
    // not, the doors and their states are not looked at and automatic
    // indicators keep what they show.
    bool doorsToStep = false;
    // Doors: the indicator mode 0 automatic, 1 off, 2 blinking, 3 on.
    std::int32_t doorIndicatorMode = 0;
    // Whether the light pass drew a head light the last frame (the beams
    // shine only then).
    bool headLightDrawn = false;
    bool doorIndicator[2] = {};
    // The carried-object slots that may hold an object are those before
    // this one (slot i takes the car's object link i).
    std::uint8_t carriedSlotsUsed = 0;
    // The viewer clock of the car's last door step (or of its start): a
    // door that starts to move takes its first step from there.
    double doorStepTime = 0.0;

    // When the blinking indicators last changed.
    double doorIndicatorBlinkTime = 0.0;

    // Each door node's state and each pantograph's raised flag, by the
    // node's place in the car's door or pantograph list (CKZRCarListNode::
    // place): made at the car's start, the doors closed and the pantographs
    // as saved. A record without them (outside a run) reads those defaults.
    // The door step reads the doors while doorsToStep is set.
    std::vector<CarDoorRunState> doors;
    std::vector<std::uint8_t> pantographsRaised;

    // Beams per light definition: [0] main beam, [1] near glow. The facing
    // of each definition is kept for a direction with x = 0.
    std::unique_ptr<CarBeamLight[]> beams[2];
    std::unique_ptr<std::int32_t[]> beamFacing;
    bool savedReversed = false;
    bool optionDisplay[kOptionSlots] = {};
    bool headLight = false, tailLight = false, roomLight = false, scIndicator = false, egIndicator = false,
         smoke = false;
    bool forcedHeadLight[2] = {}, forcedTailLight[2] = {};
    bool headmarkDisplay[kHeadmarks] = {};
    bool rollsignLight = false, ledLight = false, cabLight = false;
    bool systemResourceMode = false;
    TrainTexturePtr texture{nullptr, nullptr};
    bool colourKeyMode = false;
    std::string userFunction;
    std::string userModule; // the function's module; empty for a global function
    struct Carried {
        CKZRData* object = nullptr;
        Vec3d offset;
    } carried[kCarriedSlots];
    double cameraDistance = 0.0;
    // The scene's per-car lighting.
    Vec3f shadingDirection{0.0f, 1.0f, 0.0f};
    float shadingColour[4] = {1, 1, 1, 1}, shadingSecond[4] = {0.2f, 0.2f, 0.2f, 1},
          shadingAmbient[4] = {0.3f, 0.3f, 0.3f, 1};
    // Sounds.
    CarWaveSlot waves[kWaveSlotCount];
    double previousVoltage = 0.0;
    bool dieselStart = false;
    std::int32_t steamState = 0;
    std::int32_t jointEvent = 0;
    double jointMarks[2] = {0.0, 0.0};
    // The run's light colours, taken from the car's at the start; scripts
    // change them.
    CarLightParam lightParams[kLightParams];
};

// [SECTION] Node transform

// How a node turns about the car's length: bodies and what hangs on them
// lean with the body tilt, trucks and wheels follow the rails only, and
// pantographs lean by 0.6 of the tilt unless the part asks for all of it.
enum class CarRollRule { kBody, kTruck, kPantograph };
float CarNodeRoll(CarRollRule rule, float bodyTilt, float nodeRoll, float cantRoll, bool fullPantographTilt);
