#pragma once
// CCameraOffset: a free camera placed relative to a base point (a camera
// object, a train, or simply a point for the viewer's global camera). Mouse
// drags, the wheel, the numeric-pad keys and pad 0's shoulder buttons move
// and turn an eye and a viewing direction in the controller's own frame,
// with smooth acceleration and inertia; the result is an eye offset and a
// target offset the owner adds to the base. In offset mode the frame turns
// with the owner's angles, so a camera riding on a train turns with it.
//
// Speeds ramp, decay and coast by elapsed time, not per frame: at 60
// frames/s a frame moves the camera exactly as one step of the per-frame
// rules the controls were tuned with, and at any other rate the camera
// covers the same ground per second.
//
// Index
//   [SECTION] Frame input
//   [SECTION] Axes
//   [SECTION] Controller
#include <cstdint>
#include <string>
#include <vector>

#include "core/math/geometry.h"

// [SECTION] Frame input

// Pad buttons of the key axes, read from pad 0.
enum CameraPadButton { kPadA = 1, kPadB, kPadX, kPadY, kPadLB, kPadRB };

// The keyboard by virtual-key code and pad 0's face and shoulder buttons as
// the camera controllers read them. The viewer installs its input device;
// until then nothing is pressed.
class CCameraInputSource {
public:
    virtual bool IsKeyDown(int virtualKey) const { return false; }
    virtual bool IsPadButtonDown(CameraPadButton button) const { return false; }

protected:
    ~CCameraInputSource() = default;
};

// Null puts the default back; the caller keeps the source alive.
void SetCameraInputSource(const CCameraInputSource* source);
const CCameraInputSource& GetCameraInputSource();

// What one frame of camera input reads besides the keyboard and pads: the
// viewer clock, the mouse as the viewer window and Dear ImGui see it, and
// the two sensitivities and the level-move switch of the settings.
struct CameraFrameInput {
    double time = 0.0;
    bool mouseCaptured = false; // Dear ImGui wants the mouse
    bool leftDown = false;
    double cursorX = 0.0, cursorY = 0.0; // client pixels of the viewer window
    float wheel = 0.0f;                  // notches this frame
    bool keyAlt = false, keyCtrl = false, keyShift = false;
    double flickSensitivity = 1.0; // "view_flick"
    double keySensitivity = 1.0;   // "view_drag"
    bool keyHorizontal = false;    // "viewKeyHorizontal"
};

// The frame's input, set by the viewer frame before the cameras update;
// the controllers that update without being handed one read it.
void SetCameraFrameInput(const CameraFrameInput& input);
const CameraFrameInput& GetCameraFrameInput();

// [SECTION] Axes

// One mouse drag: while it runs the value is the cursor; after the release
// the value coasts on with the release velocity until it has died down.
struct CCameraDragAxis {
    double value[2] = {};
    double cursor[2] = {};
    double lastApplied[2] = {};
    std::uint8_t dragging = 0;
    double lastMoveTime = 0.0;
    double lastCursor[2] = {};
    double velocity[2] = {};
    std::uint8_t inertia = 0;
    double inertiaTime = 0.0;
    double inertiaVelocity[2] = {};
    double decayAmount = 1.0;
    double decayDivisor = 5.0;
    double sensitivity = 1.0;

    void Begin(double t, double x, double y);
    void Move(double t, double x, double y);
    void Release(double t, double x, double y);
    void StepInertia(double t);
    void StopInertia() { inertia = 0; }
};

// The speed ramp shared by the wheel and the keys: held input accelerates,
// released input lets the speed decay with a time constant.
struct CCameraRamp {
    double factor = 1.0;
    double multiplier = 1.0;
    double time = 0.0;
    std::uint8_t increasingHeld = 0;
    std::uint8_t decreasingHeld = 0;
    double value = 0.0;
    double lastApplied = 0.0;
    double speed = 0.0;
    double acceleration = 8.0; // per second
    double decayTime = 0.3;    // seconds

    void Reset(double now);
    // From the last step to t: the speed gains `push` per second for
    // `drive` seconds (at most the interval) and decays for the rest.
    void Integrate(double t, double push, double drive);
    // A new press: the ramp starts from standstill at t. The way the old
    // speed covered until now is kept.
    void Restart(double t);
    double TakeChange();
};

struct CCameraWheelAxis : CCameraRamp {
    void Init(double now);
    // input < 0 decreases, > 0 increases; the input drives the speed up to
    // heldUntil at the latest.
    void Step(double t, double input, double heldUntil);
};

struct CCameraKeyAxis : CCameraRamp {
    const CCameraInputSource* input = nullptr;
    const std::uint8_t* padFlags = nullptr;
    std::vector<int> increaseKeys, decreaseKeys;
    std::vector<int> increaseButtons, decreaseButtons;

    void Init(const CCameraInputSource* device, const std::uint8_t* flags, double now);
    void Step(double t, bool enabled);
};

// [SECTION] Controller

class CCameraOffset {
public:
    // Per game pad: A, B, X, Y, up, down, left, right, LB, RB, START, BACK.
    static constexpr int kPadFlagCount = 12;
    // At the reference rate a wheel notch drives the speed for the frames
    // that end within 0.06 s of it: three frame periods.
    static constexpr double kWheelHold = 0.06;
    static constexpr double kReferenceRate = 60.0;

    CCameraOffset() = default;

    // Ready for a run: input on, the key bindings, distance 500. The global
    // camera passes mode 0 and the document's pad 0 flags, camera objects
    // mode 1. The input defaults to the installed source.
    void Init(std::uint8_t mode, const std::uint8_t* padFlags, const CCameraInputSource* device = nullptr);
    // Eye and target in the controller's frame.
    void SetView(const Vec3d& base, const Vec3d& eye, const Vec3d& target, const Vec3d& angles, double scale);
    // Follows the owner; the angles count only in offset mode.
    void SetBasePosition(const Vec3d& base, const Vec3d& angles);
    // One frame of input, from the frame's input the viewer set, or the
    // one given.
    void Update();
    void Update(const CameraFrameInput& in);
    // Numeric pad 0 or pad X: back to the set eye and target, once per
    // press.
    void ClearLocalOffset(const Vec3d& angles);
    // The run is over: no device, no pad flags, no drag left running.
    void DetachInput();

    Vec3d GetFromPos() const { return m_base + m_eyeOffset; }
    Vec3d GetAtPos() const { return m_base + m_targetOffset; }
    const Vec3d& GetUp() const { return m_up; }
    std::uint8_t GetOffsetMode() const { return m_offsetMode; }
    void SetOffsetMode(std::uint8_t mode) { m_offsetMode = mode; }
    std::uint8_t GetOffsetInputEnable() const { return m_inputEnabled; }
    void SetOffsetInputEnable(std::uint8_t on) { m_inputEnabled = on; }
    const std::string& GetName() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }

    void SetDirection(const Vec3d& eye, const Vec3d& target, double scale);
    void RebuildFrame();

    // The state a view record keeps, from the eye through the local up
    // vector, and the base.
    struct State {
        Vec3d eye, direction;
        double distance = 0.0;
        Vec3d setEye, setTarget;
        double keyScale = 1.0;
        Vec3d targetOffset, eyeOffset, up, forward, side, localUp;
    };
    State GetState() const;
    void SetState(const State& state);
    const Vec3d& GetBase() const { return m_base; }
    void SetBase(const Vec3d& base) { m_base = base; }

    // Read by tests and the scripts.
    const Vec3d& GetEye() const { return m_eye; }
    const Vec3d& GetDirection() const { return m_direction; }
    double GetDistance() const { return m_distance; }
    const CCameraDragAxis& LookAxis() const { return m_look; }
    const CCameraWheelAxis& WheelForward() const { return m_wheelForward; }
    const CCameraKeyAxis& AdvanceKeys() const { return m_advance; }

private:
    double HeightFactor() const;
    bool PadButtonFree(int flagIndex) const;

    std::string m_name;
    std::uint8_t m_offsetMode = 0;
    std::uint8_t m_inputEnabled = 1;
    CCameraDragAxis m_dolly, m_pan, m_look;
    CCameraWheelAxis m_wheelForward, m_wheelSide;
    double m_wheelInputForward = 0.0, m_wheelInputSide = 0.0;
    double m_lastWheelTime = 0.0;
    CCameraKeyAxis m_advance, m_strafe, m_rise, m_turn;
    Vec3d m_base;
    Vec3d m_angles;
    Vec3d m_eye;
    Vec3d m_direction{0.0, 0.0, -1.0};
    double m_distance = 0.0;
    Vec3d m_setEye, m_setTarget;
    double m_keyScale = 1.0;
    Vec3d m_targetOffset, m_eyeOffset;
    Vec3d m_up{0.0, 1.0, 0.0};
    Vec3d m_forward, m_side, m_localUp;
    std::uint8_t m_resetHeld = 0;
    // What the frame was last built from: a frame without input builds
    // nothing again.
    Vec3d m_builtEye, m_builtDirection, m_builtAngles;
    double m_builtDistance = 0.0;
    bool m_frameBuilt = false;
    const std::uint8_t* m_padFlags = nullptr;
    const CCameraInputSource* m_device = nullptr;
};
