// The camera offset controller: drag, wheel and key axes stepped by elapsed
// time, and the frame they move the eye and direction in.
//
// Index
//   [SECTION] Frame input
//   [SECTION] Drag axis
//   [SECTION] Ramp, wheel and key axes
//   [SECTION] Controller
#include "layout/objects/base/run/camera_offset.h"

#include <algorithm>
#include <cmath>

#include "core/app/app_base.h"

namespace {

constexpr double kRate = CCameraOffset::kReferenceRate;
// The frame periods of the reference rate that end within the hold time of
// a notch: at 60 frames/s the speed ramps over 0.05 s per notch, and over
// that same span at any rate.
const double kWheelDrive = std::floor(CCameraOffset::kWheelHold * kRate + 1e-9) / kRate;
constexpr double kWheelInput = 50.0;
constexpr double kInertiaStop = 0.1;
// Direction vectors that tilt further from the horizontal than this (x² + z²
// at or below it, about 71.6 degrees) are refused by a look drag.
constexpr double kPitchLimit = 0.1;
constexpr int kKeyShift = 16;
constexpr int kKeyCtrl = 17;
constexpr int kKeyNumpad0 = 96;

// One drag in progress serves every controller: a drag begun on one camera
// goes on when the view switches to another.
bool g_dragInProgress = false;
CameraFrameInput g_frameInput;
class NoCameraInput final : public CCameraInputSource {};
const NoCameraInput kNoInput;
const CCameraInputSource* g_inputSource = &kNoInput;

double Now()
{
    const CAppBase* app = CAppBase::Get();
    return app ? app->GetSystemTime() : 0.0;
}

inline double Length(const Vec3d& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// A vector of length 0 leaves the destination as it was.
inline void NormaliseInto(Vec3d& destination, const Vec3d& v)
{
    const double length = Length(v);
    if (length != 0.0)
        destination = v * (1.0 / length);
}

// The up vector in the vertical plane through a direction.
Vec3d VerticalUp(const Vec3d& f)
{
    return {-f.x * f.y, f.x * f.x + f.z * f.z, -f.y * f.z};
}

// How much of a per-frame factor is left after dt seconds, so that at the
// reference rate each frame keeps exactly `perFrame`.
double KeepAfter(double perFrame, double dt)
{
    return perFrame > 0.0 ? std::pow(perFrame, dt * kRate) : 0.0;
}

// The movement of a value over an interval in which its speed went from a
// to b, on the per-frame scale (speed per reference frame): the trapezoid
// over the interval plus half the change, which adds up to the same total
// however the time is cut, and at the reference rate is exactly b.
double Movement(double a, double b, double dt)
{
    return dt * kRate * (a + b) * 0.5;
}

// The pad flag that withholds a button code from the built-in controls.
int PadFlagIndex(int code)
{
    switch (code) {
    case kPadA:
        return 0;
    case kPadB:
        return 1;
    case kPadX:
        return 2;
    case kPadY:
        return 3;
    case kPadLB:
        return 8;
    case kPadRB:
        return 9;
    default:
        return -1;
    }
}

} // namespace

// [SECTION] Frame input

void SetCameraFrameInput(const CameraFrameInput& input)
{
    g_frameInput = input;
}

const CameraFrameInput& GetCameraFrameInput()
{
    return g_frameInput;
}

void SetCameraInputSource(const CCameraInputSource* source)
{
    g_inputSource = source ? source : &kNoInput;
}

const CCameraInputSource& GetCameraInputSource()
{
    return *g_inputSource;
}

// [SECTION] Drag axis

void CCameraDragAxis::Begin(double t, double x, double y)
{
    inertia = 0;
    cursor[0] = value[0] = lastApplied[0] = lastCursor[0] = x;
    cursor[1] = value[1] = lastApplied[1] = lastCursor[1] = y;
    velocity[0] = velocity[1] = 0.0;
    dragging = 1;
    lastMoveTime = t;
}

void CCameraDragAxis::Move(double t, double x, double y)
{
    const double dt = t - lastMoveTime;
    if (dt == 0.0)
        return;
    cursor[0] = x, cursor[1] = y;
    if (!dragging)
        return;
    velocity[0] = (x - lastCursor[0]) / dt;
    velocity[1] = (y - lastCursor[1]) / dt;
    lastCursor[0] = x, lastCursor[1] = y;
    lastMoveTime = t;
    value[0] = x, value[1] = y;
}

void CCameraDragAxis::Release(double t, double x, double y)
{
    if (inertia)
        return;
    cursor[0] = x, cursor[1] = y;
    if (!dragging)
        return;
    dragging = 0;
    const double dt = t - lastMoveTime;
    if (dt > 0.0) {
        velocity[0] = (x - lastCursor[0]) / dt;
        velocity[1] = (y - lastCursor[1]) / dt;
        // The motion since the last move is the coasting's start: one
        // reference frame of it is left to the coasting, the rest taken now
        // (none at the reference rate), so a flick goes as far at any rate.
        for (int i = 0; i < 2; ++i)
            value[i] += velocity[i] * (dt - 1.0 / kRate);
    }
    lastCursor[0] = x, lastCursor[1] = y;
    inertiaVelocity[0] = velocity[0];
    inertiaVelocity[1] = velocity[1];
    lastMoveTime = inertiaTime = t;
    inertia = 1;
}

void CCameraDragAxis::StepInertia(double t)
{
    const double dt = t - inertiaTime;
    if (dt == 0.0 || !inertia)
        return;
    if (dt < 0.0) {
        inertiaTime = t; // the clock started again
        return;
    }
    const double keep = KeepAfter(1.0 - decayAmount / decayDivisor, dt);
    double before[2];
    for (int i = 0; i < 2; ++i) {
        before[i] = inertiaVelocity[i];
        inertiaVelocity[i] *= keep;
    }
    if (std::fabs(inertiaVelocity[0]) < kInertiaStop && std::fabs(inertiaVelocity[1]) < kInertiaStop) {
        inertia = 0;
        lastApplied[0] = value[0], lastApplied[1] = value[1];
        return;
    }
    // The velocity is per second; the coasting adds up to the same distance
    // whatever the frame rate (see Movement).
    for (int i = 0; i < 2; ++i)
        value[i] += (Movement(before[i], inertiaVelocity[i], dt) + (inertiaVelocity[i] - before[i]) * 0.5) / kRate *
                    sensitivity;
    inertiaTime = t;
}

// [SECTION] Ramp, wheel and key axes

void CCameraRamp::Reset(double now)
{
    value = lastApplied = speed = 0.0;
    time = now;
}

void CCameraRamp::Integrate(double t, double push, double drive)
{
    double dt = t - time;
    if (dt < 0.0)
        dt = 0.0; // the clock started again
    drive = std::clamp(drive, 0.0, dt);
    const double rest = dt - drive;
    if (speed == 0.0 && (push == 0.0 || drive == 0.0)) {
        time = t; // standing still
        return;
    }
    const double s0 = speed;
    speed += push * drive;
    const double s1 = speed;
    if (rest > 0.0) {
        // At the reference rate one frame without input takes dt / decay
        // time of the speed away.
        speed *= KeepAfter(1.0 - 1.0 / (kRate * decayTime), rest);
    }
    const double s2 = speed;
    time = t;
    value += (Movement(s0, s1, drive) + Movement(s1, s2, rest) + (s2 - s0) * 0.5) * factor * multiplier;
}

void CCameraRamp::Restart(double t)
{
    Integrate(t, 0.0, 0.0);
    value -= lastApplied;
    lastApplied = 0.0;
    speed = 0.0;
}

double CCameraRamp::TakeChange()
{
    const double change = value - lastApplied;
    lastApplied = value;
    return change;
}

void CCameraWheelAxis::Init(double now)
{
    factor = multiplier = 1.0;
    acceleration = 8.0;
    decayTime = 0.3;
    value = lastApplied = speed = 0.0;
    time = now;
}

void CCameraWheelAxis::Step(double t, double input, double heldUntil)
{
    const int decrease = input < 0.0 ? 1 : 0, increase = input > 0.0 ? 1 : 0;
    if ((decrease || increase) && !increasingHeld && !decreasingHeld)
        Restart(t);
    // The drive of the last notch may end inside the frame in which its
    // input lapses: it still counts up to heldUntil.
    int direction = increase - decrease;
    if (direction == 0)
        direction = increasingHeld - decreasingHeld;
    decreasingHeld = std::uint8_t(decrease);
    increasingHeld = std::uint8_t(increase);
    Integrate(t, direction * acceleration, direction ? heldUntil - time : 0.0);
}

void CCameraKeyAxis::Init(const CCameraInputSource* device, const std::uint8_t* flags, double now)
{
    input = device;
    padFlags = flags;
    acceleration = 8.0;
    decayTime = 0.3;
    multiplier = 1.0;
    increaseKeys.clear();
    decreaseKeys.clear();
    Reset(now);
}

void CCameraKeyAxis::Step(double t, bool enabled)
{
    if (!input)
        return;
    int decrease = 0, increase = 0;
    if (enabled) {
        auto count = [this](const std::vector<int>& keys, const std::vector<int>& buttons) {
            int n = 0;
            for (int key : keys)
                n += input->IsKeyDown(key) ? 1 : 0;
            if (padFlags)
                for (int button : buttons) {
                    const int flag = PadFlagIndex(button);
                    n += flag >= 0 && !padFlags[flag] && input->IsPadButtonDown(CameraPadButton(button)) ? 1 : 0;
                }
            return n;
        };
        decrease = count(decreaseKeys, decreaseButtons);
        increase = count(increaseKeys, increaseButtons);
    }
    const bool held = decrease > 0 || increase > 0;
    if (held && !increasingHeld && !decreasingHeld)
        Restart(t);
    decreasingHeld = decrease > 0 ? 1 : 0;
    increasingHeld = increase > 0 ? 1 : 0;
    // Shift ramps only a held axis: nothing else asks the keyboard for it.
    const double ramp = held && input->IsKeyDown(kKeyShift) ? 3.0 : 1.0;
    const double push = ramp * acceleration * (double(increasingHeld) - double(decreasingHeld));
    Integrate(t, push, held ? t - time : 0.0);
}

// [SECTION] Controller

void CCameraOffset::Init(std::uint8_t mode, const std::uint8_t* padFlags, const CCameraInputSource* device)
{
    const double now = Now();
    if (!device)
        device = g_inputSource;
    m_offsetMode = mode;
    m_inputEnabled = 1;
    m_padFlags = padFlags;
    m_device = device;
    for (CCameraDragAxis* axis : {&m_dolly, &m_pan, &m_look}) {
        for (int i = 0; i < 2; ++i)
            axis->value[i] = axis->cursor[i] = axis->lastApplied[i] = 0.0;
        axis->sensitivity = 1.0;
        axis->decayDivisor = 20.0;
        axis->dragging = axis->inertia = 0;
    }
    m_wheelForward.Init(now);
    m_wheelSide.Init(now);
    for (CCameraKeyAxis* axis : {&m_advance, &m_strafe, &m_rise, &m_turn})
        axis->Init(device, padFlags, now);
    m_strafe.decreaseKeys = {100}; // numeric pad 4
    m_strafe.increaseKeys = {102}; // numeric pad 6
    m_advance.decreaseKeys = {98}; // numeric pad 2
    m_advance.increaseKeys = {104};
    m_rise.decreaseKeys = {34, 107}; // Page Down, numeric pad plus
    m_rise.increaseKeys = {33, 109}; // Page Up, numeric pad minus
    m_turn.decreaseKeys = {103};     // numeric pad 7
    m_turn.increaseKeys = {105};
    m_turn.decreaseButtons = {kPadLB};
    m_turn.increaseButtons = {kPadRB};
    m_wheelInputForward = m_wheelInputSide = 0.0;
    m_lastWheelTime = 0.0;
    m_distance = 500.0;
}

void CCameraOffset::SetView(const Vec3d& base, const Vec3d& eye, const Vec3d& target, const Vec3d& angles, double scale)
{
    m_setEye = eye;
    m_setTarget = target;
    m_keyScale = scale;
    m_base = base;
    m_angles = angles;
    m_eye = eye;
    SetDirection(eye, target, scale);
    RebuildFrame();
}

void CCameraOffset::SetBasePosition(const Vec3d& base, const Vec3d& angles)
{
    m_base = base;
    if (!m_offsetMode)
        return;
    m_angles = angles;
    RebuildFrame();
}

void CCameraOffset::SetDirection(const Vec3d& eye, const Vec3d& target, double scale)
{
    m_strafe.factor = m_advance.factor = m_rise.factor = scale;
    const Vec3d d = target - eye;
    const double length = Length(d);
    if (length != 0.0)
        m_direction = d * (1.0 / length);
    m_distance = length;
}

void CCameraOffset::RebuildFrame()
{
    m_builtEye = m_eye;
    m_builtDirection = m_direction;
    m_builtAngles = m_angles;
    m_builtDistance = m_distance;
    m_frameBuilt = true;
    m_forward = m_direction;
    const Vec3d verticalUp = VerticalUp(m_forward);
    const double verticalUpLength = Length(verticalUp);
    if (verticalUpLength != 0.0)
        m_localUp = verticalUp * (1.0 / verticalUpLength);
    const Vec3d& f = m_forward;
    const Vec3d& u = m_localUp;
    NormaliseInto(m_side, Vec3d{f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z, f.x * u.y - f.y * u.x});
    const Vec3d localTarget = m_eye + m_direction * m_distance;
    // Without angles (the global camera) the rotation is the identity.
    if (m_angles.x == 0.0 && m_angles.y == 0.0 && m_angles.z == 0.0) {
        m_eyeOffset = m_eye;
        m_targetOffset = localTarget;
        // The view direction is the forward direction scaled by the
        // distance, so its vertical up is the local one.
        if (m_distance > 0.0 && verticalUpLength != 0.0) {
            m_up = m_localUp;
            return;
        }
    } else {
        m_eyeOffset = RotateByAngles(m_eye, m_angles.x, m_angles.y, m_angles.z);
        m_targetOffset = RotateByAngles(localTarget, m_angles.x, m_angles.y, m_angles.z);
    }
    NormaliseInto(m_up, VerticalUp(m_targetOffset - m_eyeOffset));
}

double CCameraOffset::HeightFactor() const
{
    const double y = m_eye.y + m_base.y;
    if (y < 0.0)
        return 0.1;
    if (y < 200.0)
        return 0.1 + 0.9 * y / 200.0;
    return 1.0;
}

bool CCameraOffset::PadButtonFree(int flagIndex) const
{
    return m_padFlags && !m_padFlags[flagIndex];
}

void CCameraOffset::Update()
{
    Update(g_frameInput);
}

void CCameraOffset::Update(const CameraFrameInput& in)
{
    const double t = in.time;
    if (m_inputEnabled && !in.mouseCaptured) {
        const double x = in.cursorX, y = in.cursorY;
        if (in.leftDown) {
            if (g_dragInProgress) {
                for (CCameraDragAxis* axis : {&m_dolly, &m_pan, &m_look})
                    axis->Move(t, x, y);
            } else {
                // The modifier held when the drag begins chooses the axis
                // for the whole drag.
                CCameraDragAxis* chosen = in.keyAlt ? &m_dolly : in.keyCtrl ? &m_pan : &m_look;
                for (CCameraDragAxis* axis : {&m_dolly, &m_pan, &m_look})
                    if (axis == chosen)
                        axis->Begin(t, x, y);
                    else
                        axis->StopInertia();
            }
            g_dragInProgress = true;
        } else {
            for (CCameraDragAxis* axis : {&m_dolly, &m_pan, &m_look})
                axis->Release(t, x, y);
            g_dragInProgress = false;
        }
        if (in.wheel != 0.0f) {
            (in.keyShift ? m_wheelInputSide : m_wheelInputForward) = in.wheel < 0.0f ? -kWheelInput : kWheelInput;
            m_lastWheelTime = t;
        } else if (t - m_lastWheelTime > kWheelHold) {
            m_wheelInputForward = m_wheelInputSide = 0.0;
        }
        m_wheelForward.Step(t, m_wheelInputForward, m_lastWheelTime + kWheelDrive);
        m_wheelSide.Step(t, m_wheelInputSide, m_lastWheelTime + kWheelDrive);
    }

    for (CCameraDragAxis* axis : {&m_dolly, &m_pan, &m_look})
        axis->sensitivity = in.flickSensitivity;
    m_wheelForward.multiplier = m_wheelSide.multiplier = in.flickSensitivity;
    m_advance.multiplier = m_strafe.multiplier = m_rise.multiplier = in.keySensitivity;

    for (CCameraDragAxis* axis : {&m_dolly, &m_pan, &m_look})
        axis->StepInertia(t);
    for (CCameraKeyAxis* axis : {&m_strafe, &m_advance, &m_rise, &m_turn})
        axis->Step(t, m_inputEnabled != 0);

    auto take = [](CCameraDragAxis& axis, double& dx, double& dy) {
        dx = axis.value[0] - axis.lastApplied[0];
        dy = axis.value[1] - axis.lastApplied[1];
        axis.lastApplied[0] = axis.value[0];
        axis.lastApplied[1] = axis.value[1];
    };
    double dx = 0.0, dy = 0.0;
    // An axis that did not move leaves the eye as it is.
    take(m_dolly, dx, dy);
    if (dx != 0.0 || dy != 0.0)
        m_eye = m_eye - m_side * (dx * 0.5) + m_forward * (dy * 0.5);
    take(m_pan, dx, dy);
    if (dx != 0.0 || dy != 0.0)
        m_eye = m_eye - m_side * (dx * 0.5) + m_localUp * (dy * 0.5);
    take(m_look, dx, dy);
    if (dy != 0.0) {
        Vec3d pitched = RotateAroundAxis(m_direction, m_side, dy / 1000.0);
        NormaliseInto(pitched, pitched);
        if (pitched.x * pitched.x + pitched.z * pitched.z > kPitchLimit)
            m_direction = pitched;
    }
    if (dx != 0.0)
        NormaliseInto(m_direction, RotateAroundAxis(m_direction, m_localUp, dx / 1000.0));

    const double w1 = m_wheelForward.TakeChange(), w2 = m_wheelSide.TakeChange();
    if (w1 != 0.0 || w2 != 0.0) {
        const double h = HeightFactor();
        m_eye = m_eye + m_forward * (w1 * 10.0 * h) - m_side * (w2 * 10.0 * h);
    }

    const bool ctrl = m_inputEnabled && m_device && m_device->IsKeyDown(kKeyCtrl);
    const bool shift = m_device && m_device->IsKeyDown(kKeyShift);
    const double c = ctrl ? 2.0 : 1.0;
    // Level moves: Shift keeps strafe and advance in the horizontal plane,
    // or with the setting on, Shift lets them climb.
    const bool level = in.keyHorizontal ? !shift : shift;
    auto moveAlong = [&](const Vec3d& axis, double d) {
        if (d == 0.0)
            return;
        const double k = d * 1.5 * c * HeightFactor();
        m_eye.x += axis.x * k;
        m_eye.z += axis.z * k;
        if (!level)
            m_eye.y += axis.y * k;
    };
    moveAlong(m_side, m_strafe.TakeChange());
    moveAlong(m_forward, m_advance.TakeChange());
    if (const double rise = m_rise.TakeChange(); rise != 0.0)
        m_eye = m_eye + m_localUp * (rise * 0.5 * c);
    const double turn = m_turn.TakeChange();
    if (turn != 0.0)
        NormaliseInto(m_direction, RotateAroundAxis(m_direction, m_localUp, -turn / 1000.0));

    // The frame is a function of these four alone.
    const auto same = [](const Vec3d& a, const Vec3d& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
    if (!m_frameBuilt || !same(m_eye, m_builtEye) || !same(m_direction, m_builtDirection) ||
        !same(m_angles, m_builtAngles) || m_distance != m_builtDistance)
        RebuildFrame();
}

void CCameraOffset::ClearLocalOffset(const Vec3d& angles)
{
    if (!m_inputEnabled)
        return;
    const bool pressed = m_device &&
                         (m_device->IsKeyDown(kKeyNumpad0) || (PadButtonFree(2) && m_device->IsPadButtonDown(kPadX)));
    if (!pressed) {
        m_resetHeld = 0;
        return;
    }
    if (m_resetHeld)
        return;
    const double now = g_frameInput.time;
    for (CCameraKeyAxis* axis : {&m_advance, &m_strafe, &m_rise, &m_turn})
        axis->Reset(now);
    m_wheelForward.Reset(now);
    m_wheelSide.Reset(now);
    m_eye = m_setEye;
    for (CCameraDragAxis* axis : {&m_dolly, &m_pan, &m_look})
        axis->StopInertia();
    SetDirection(m_setEye, m_setTarget, m_keyScale);
    if (m_offsetMode) {
        m_angles = angles;
        RebuildFrame();
    }
    m_resetHeld = 1;
}

void CCameraOffset::DetachInput()
{
    m_padFlags = nullptr;
    m_device = nullptr;
    for (CCameraKeyAxis* axis : {&m_advance, &m_strafe, &m_rise, &m_turn}) {
        axis->input = nullptr;
        axis->padFlags = nullptr;
    }
    for (CCameraDragAxis* axis : {&m_dolly, &m_pan, &m_look})
        axis->dragging = axis->inertia = 0;
}

CCameraOffset::State CCameraOffset::GetState() const
{
    return State{m_eye,          m_direction, m_distance, m_setEye,  m_setTarget, m_keyScale,
                 m_targetOffset, m_eyeOffset, m_up,       m_forward, m_side,      m_localUp};
}

void CCameraOffset::SetState(const State& s)
{
    m_frameBuilt = false;
    m_eye = s.eye;
    m_direction = s.direction;
    m_distance = s.distance;
    m_setEye = s.setEye;
    m_setTarget = s.setTarget;
    m_keyScale = s.keyScale;
    m_targetOffset = s.targetOffset;
    m_eyeOffset = s.eyeOffset;
    m_up = s.up;
    m_forward = s.forward;
    m_side = s.side;
    m_localUp = s.localUp;
}
