// Game controllers on SDL2's game-controller subsystem. Device changes are
// found by the update itself: no SDL event loop runs (the window system has
// its own), so controller events are switched off and never pile up.
#include "platform/input/game_pads.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <vector>

namespace platform {

// Keeps up to four recognised pads in fixed slots and the other joysticks in a list, and turns
// their SDL state into plain readings. Open starts the subsystem, fills the joystick list and runs
// a first Update; each later Update refreshes the device state and matches the slots to what is
// plugged in. ReadPad and ReadJoystick do not refresh anything themselves, so Update has to run
// before them to see new input. Close gives back the handles before the subsystem and may be
// called repeatedly.
struct GamePads::State {
    std::array<SDL_GameController*, kPadSlots> pads{};
    std::vector<SDL_Joystick*> joysticks;
};

namespace {

// Pairs each SDL button with its bit in PadReading::buttons. ReadPad walks the whole table, so the
// order is free, and a button without a row is not reported.
constexpr struct {
    SDL_GameControllerButton button;
    std::uint16_t bit;
} kButtons[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, kPadUp},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kPadDown},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, kPadLeft},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kPadRight},
    {SDL_CONTROLLER_BUTTON_START, kPadStart},
    {SDL_CONTROLLER_BUTTON_BACK, kPadBack},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, kPadLeftThumb},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, kPadRightThumb},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kPadLB},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kPadRB},
    {SDL_CONTROLLER_BUTTON_A, kPadA},
    {SDL_CONTROLLER_BUTTON_B, kPadB},
    {SDL_CONTROLLER_BUTTON_X, kPadX},
    {SDL_CONTROLLER_BUTTON_Y, kPadY},
};

// Widening to int first keeps the negation in range: 32767 gives -32767, while -32768 gives 32768
// and is clamped to 32767.
std::int16_t UpIsPositive(Sint16 y)
{
    // The controller's y grows downwards; -(-32768) does not fit.
    return static_cast<std::int16_t>(std::clamp(-static_cast<int>(y), -32768, 32767));
}

std::uint8_t Trigger(Sint16 value)
{
    // Scales 0..32767 to 0..255, rounding down: 16384 gives 127 and only 32767 gives 255. The
    // product is formed in int, where 32767 * 255 fits, and a negative value counts as 0.
    return static_cast<std::uint8_t>(std::clamp(static_cast<int>(value), 0, 32767) * 255 / 32767);
}

std::uint32_t HatHundredths(Uint8 hat)
{
    switch (hat) {
    case SDL_HAT_UP:
        return 0;
    case SDL_HAT_RIGHTUP:
        return 4500;
    case SDL_HAT_RIGHT:
        return 9000;
    case SDL_HAT_RIGHTDOWN:
        return 13500;
    case SDL_HAT_DOWN:
        return 18000;
    case SDL_HAT_LEFTDOWN:
        return 22500;
    case SDL_HAT_LEFT:
        return 27000;
    case SDL_HAT_LEFTUP:
        return 31500;
    // Centred, and also any combination that is not one of the eight directions.
    default:
        return kHatCentred;
    }
}

} // namespace

GamePads::GamePads() : m_state(std::make_unique<State>())
{
}

// Defined here, where State is complete, because the unique_ptr in the header has to delete it.
GamePads::~GamePads()
{
    Close();
}

bool GamePads::Open(std::string* error)
{
    // Reopening starts afresh: old handles are closed and the joystick list is rebuilt, so its
    // indexes may change.
    Close();
    // Pads are read whichever window has the focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // The program handles its own termination signals.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        if (error)
            *error = SDL_GetError();
        return false;
    }
    SDL_GameControllerEventState(SDL_IGNORE);
    SDL_JoystickEventState(SDL_IGNORE);
    // Set before Update, which does nothing while the object is closed.
    m_open = true;
    SDL_GameControllerUpdate();
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        // Recognised pads are left to Update, which gives them slots.
        if (SDL_IsGameController(i))
            continue;
        // A joystick that cannot be opened is left out, so the list holds no null handles and its
        // indexes need not match SDL's device indexes.
        if (SDL_Joystick* joystick = SDL_JoystickOpen(i))
            m_state->joysticks.push_back(joystick);
    }
    Update();
    return true;
}

void GamePads::Close()
{
    if (!m_open)
        return;
    for (SDL_GameController*& pad : m_state->pads) {
        if (pad)
            SDL_GameControllerClose(pad);
        pad = nullptr;
    }
    for (SDL_Joystick* joystick : m_state->joysticks)
        SDL_JoystickClose(joystick);
    m_state->joysticks.clear();
    // SDL counts subsystem starts, so this returns just the one taken by Open; the m_open check at
    // the top keeps the two paired.
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    m_open = false;
}

void GamePads::Update()
{
    if (!m_open)
        return;
    SDL_GameControllerUpdate();
    // Unplugged pads go first, so that their slots can be taken again in this same call. The other
    // pads keep their slot numbers.
    for (SDL_GameController*& pad : m_state->pads)
        if (pad && !SDL_GameControllerGetAttached(pad)) {
            SDL_GameControllerClose(pad);
            pad = nullptr;
        }
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        if (!SDL_IsGameController(i))
            continue;
        // Device indexes shift as devices come and go, so an open pad is recognised by its
        // instance id, which stays the same while it is connected.
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        const bool known = std::any_of(m_state->pads.begin(), m_state->pads.end(), [&](SDL_GameController* pad) {
            return pad && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)) == id;
        });
        if (known)
            continue;
        // The lowest free slot is used: with slots 0 and 2 taken, a new pad becomes 1. With all
        // four taken it waits until a later Update finds a gap. If opening fails, the null result
        // leaves the slot free and the next Update tries again.
        auto free = std::find(m_state->pads.begin(), m_state->pads.end(), nullptr);
        if (free == m_state->pads.end())
            break;
        *free = SDL_GameControllerOpen(i);
    }
}

bool GamePads::ReadPad(int n, PadReading& out) const
{
    // Cleared before any check, so a caller that ignores the result sees a pad at rest and not old
    // input.
    out = PadReading{};
    if (!m_open || n < 0 || n >= kPadSlots)
        return false;
    SDL_GameController* pad = m_state->pads[static_cast<std::size_t>(n)];
    if (!pad || !SDL_GameControllerGetAttached(pad))
        return false;
    for (const auto& b : kButtons)
        if (SDL_GameControllerGetButton(pad, b.button))
            out.buttons |= b.bit;
    out.leftTrigger = Trigger(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    out.rightTrigger = Trigger(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    out.leftX = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
    out.leftY = UpIsPositive(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY));
    out.rightX = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX);
    out.rightY = UpIsPositive(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY));
    return true;
}

int GamePads::GetJoystickCount() const
{
    // Unplugged joysticks still count, which keeps the indexes of the others stable until Close or
    // the next Open.
    return static_cast<int>(m_state->joysticks.size());
}

bool GamePads::ReadJoystick(int i, JoystickReading& out) const
{
    out = JoystickReading{};
    if (!m_open || i < 0 || i >= GetJoystickCount())
        return false;
    SDL_Joystick* joystick = m_state->joysticks[static_cast<std::size_t>(i)];
    if (!SDL_JoystickGetAttached(joystick))
        return false;
    // The limit keeps the shift below within the 32 bits of the mask.
    const int buttons = std::min(SDL_JoystickNumButtons(joystick), 32);
    for (int b = 0; b < buttons; ++b)
        if (SDL_JoystickGetButton(joystick, b))
            out.buttons |= 1u << b;
    // Only the first hat is read; without one, the reading stays at kHatCentred.
    if (SDL_JoystickNumHats(joystick) > 0)
        out.hat = HatHundredths(SDL_JoystickGetHat(joystick, 0));
    return true;
}

} // namespace platform
