// The keyboard snapshot: an application-wide event filter that sees every
// key event before the window it goes to.
#include "platform/input/keyboard_state.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>

#include <array>
#include <cstdint>
#include <unordered_map>

#include "platform/input/keys.h"
#include "platform/windows/window_qt.h"

namespace platform {
namespace {

// X key symbols of the right-hand modifiers.
constexpr unsigned kSymShiftR = 0xFFE2;
constexpr unsigned kSymControlR = 0xFFE4;
constexpr unsigned kSymAltR = 0xFFEA;
constexpr unsigned kSymAltGr = 0xFE03;

// Each read moves a key's state by at most one step towards what the
// window system said since: a press and its release between two reads (a
// tap shorter than a frame) read as held once and up at the next read, and
// two taps between two reads read as two presses.
constexpr std::uint8_t kMaxPendingSteps = 16;

class KeyboardTracker : public QObject {
public:
    // What the last read said, and the presses and releases since that the
    // reads have not shown yet.
    KeyboardState reported{};
    std::array<std::uint8_t, 256> pending{};
    // The code a held key was pressed as, by scan code: a key let go after
    // Shift changed reports another symbol than it was pressed with.
    std::unordered_map<unsigned, int> pressedAs;

    void Clear()
    {
        reported.fill(false);
        pending.fill(0);
        pressedAs.clear();
    }
    // A press of a key that is up, or a release of a key that is down, once
    // the pending steps are shown.
    void Step(std::size_t key, bool press)
    {
        const bool down = reported[key] != (pending[key] % 2 != 0);
        if (down == press)
            return;
        // Taps beyond what the reads can show are dropped whole.
        if (pending[key] >= kMaxPendingSteps)
            pending[key] = static_cast<std::uint8_t>(pending[key] - 2);
        ++pending[key];
    }

protected:
    bool eventFilter(QObject* target, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            // A key event travels up through the parents it is not accepted
            // by; the window that gets it first is enough.
            if (target->isWindowType() || target->isWidgetType())
                OnKey(static_cast<QKeyEvent*>(e));
            break;
        case QEvent::ApplicationStateChange:
            if (QGuiApplication::applicationState() != Qt::ApplicationActive)
                Clear();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void OnKey(QKeyEvent* ke)
    {
        if (ke->isAutoRepeat())
            return;
        const bool press = ke->type() == QEvent::KeyPress;
        const unsigned scan = ke->nativeScanCode();
        int vk = SidedVirtualKey(detail::VirtualKeyFromQt(ke->key(), ke->modifiers()), ke->nativeVirtualKey());
        if (scan) {
            if (press) {
                pressedAs[scan] = vk;
            } else if (auto found = pressedAs.find(scan); found != pressedAs.end()) {
                vk = found->second;
                pressedAs.erase(found);
            }
        }
        if (vk <= 0 || vk > 255)
            return;
        Step(static_cast<std::size_t>(vk), press);
    }
};

KeyboardTracker* g_tracker = nullptr;

KeyboardTracker* Tracker()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    if (!g_tracker) {
        g_tracker = new KeyboardTracker;
        g_tracker->moveToThread(app->thread());
        app->installEventFilter(g_tracker);
        QObject::connect(app, &QObject::destroyed, [] { g_tracker = nullptr; });
        g_tracker->setParent(app);
    }
    return g_tracker;
}

} // namespace

namespace detail {

void TrackKeyboard()
{
    Tracker();
}

} // namespace detail

int SidedVirtualKey(int virtualKey, unsigned nativeKeySymbol)
{
    switch (virtualKey) {
    case VK_SHIFT:
        return nativeKeySymbol == kSymShiftR ? VK_RSHIFT : VK_LSHIFT;
    case VK_CONTROL:
        return nativeKeySymbol == kSymControlR ? VK_RCONTROL : VK_LCONTROL;
    case VK_MENU:
        return nativeKeySymbol == kSymAltR || nativeKeySymbol == kSymAltGr ? VK_RMENU : VK_LMENU;
    default:
        return virtualKey;
    }
}

bool ReadKeyboardState(KeyboardState& down)
{
    KeyboardTracker* tracker = Tracker();
    if (!tracker) {
        down.fill(false);
        return false;
    }
    for (std::size_t k = 0; k < down.size(); ++k) {
        if (tracker->pending[k] > 0) {
            tracker->reported[k] = !tracker->reported[k];
            --tracker->pending[k];
        }
        down[k] = tracker->reported[k];
    }
    down[VK_SHIFT] = down[VK_LSHIFT] || down[VK_RSHIFT];
    down[VK_CONTROL] = down[VK_LCONTROL] || down[VK_RCONTROL];
    down[VK_MENU] = down[VK_LMENU] || down[VK_RMENU];
    return true;
}

void ClearKeyboardState()
{
    if (g_tracker)
        g_tracker->Clear();
}

} // namespace platform
