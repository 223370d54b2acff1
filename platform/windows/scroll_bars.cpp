// Scroll bars of windows made with WS_VSCROLL or WS_HSCROLL: a Qt scroll
// bar along the window's right or bottom edge, outside the client area the
// window layer reports. The bar keeps the range, page and position the
// window gives it; user actions on it become WM_VSCROLL / WM_HSCROLL, and
// the window answers by setting the position it wants.
#include <QAbstractSlider>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>
#include <map>

#include "platform/windows/window.h"
#include "platform/windows/window_qt.h"

namespace platform {

namespace {

constexpr int kBarPixels = 17;

// info holds what the window asked for, and GetScrollInfo answers from it; the Qt bar mirrors it.
// The widget owns the bar, so the pointer clears itself when the bar goes.
struct BarState {
    QPointer<QScrollBar> bar;
    SCROLLINFO info;
};

struct WindowBars {
    BarState bars[2]; // SB_HORZ, SB_VERT
    QPointer<QObject> filter;
};

// A std::map keeps its entries in place while others come and go, so a BarState pointer holds
// until its own window's entry is erased.
std::map<HWND, WindowBars>& AllBars()
{
    static std::map<HWND, WindowBars> bars;
    return bars;
}

bool HasBar(const detail::WindowData* w, int bar)
{
    return w && (w->style & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL)) != 0;
}

// With both bars the corner stays free: a 400 x 300 widget with bars 17 units thick gets the
// vertical one at x 383 with height 283 and the horizontal one at y 283 with width 383.
void PlaceBars(detail::WindowData* w, WindowBars& bars)
{
    QWidget* widget = w->widget;
    if (!widget)
        return;
    const int thick = detail::ToLogical(w, kBarPixels);
    const int width = widget->width(), height = widget->height();
    const int v = HasBar(w, SB_VERT) ? thick : 0;
    const int h = HasBar(w, SB_HORZ) ? thick : 0;
    if (QScrollBar* bar = bars.bars[SB_VERT].bar)
        bar->setGeometry(width - v, 0, v, std::max(0, height - h));
    if (QScrollBar* bar = bars.bars[SB_HORZ].bar)
        bar->setGeometry(0, height - h, std::max(0, width - v), h);
}

// Re-places the bars whenever their window's widget changes size.
class BarPlacer : public QObject {
public:
    explicit BarPlacer(HWND hwnd, QObject* parent) : QObject(parent), m_hwnd(hwnd) {}
    // Goes with the window's widget, and the window's bars with it.
    ~BarPlacer() override { AllBars().erase(m_hwnd); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize) {
            auto it = AllBars().find(m_hwnd);
            if (detail::WindowData* w = detail::Lookup(m_hwnd); w && it != AllBars().end())
                PlaceBars(w, it->second);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    HWND m_hwnd;
};

// Copies the stored numbers to the Qt bar. With nMin 0, nMax 99 and a page of 10 the largest
// position is 99 - 10 + 1 = 90.
void ApplyInfo(BarState& state)
{
    QScrollBar* bar = state.bar;
    if (!bar)
        return;
    const SCROLLINFO& info = state.info;
    const int page = static_cast<int>(std::max<UINT>(info.nPage, 1));
    // Qt's maximum is the largest position; Windows' nMax includes the page.
    const int maximum = std::max(info.nMin, info.nMax - page + 1);
    // setSliderPosition on a tracking slider emits actionTriggered, and the handler in StateOf
    // would then send the window a scroll message for a change it made itself.
    const QSignalBlocker block(bar);
    // The range comes first because Qt clamps the position to it.
    bar->setRange(info.nMin, maximum);
    bar->setPageStep(page);
    bar->setSingleStep(1);
    bar->setSliderPosition(std::clamp(info.nPos, info.nMin, maximum));
    bar->setValue(bar->sliderPosition());
    // Enabled when the range is longer than the page: 0..99 with a page of 100 is disabled. The
    // second test disables a one-value range whose page is 0.
    bar->setEnabled(info.nMax - info.nMin + 1 > static_cast<int>(info.nPage) && info.nMax > info.nMin);
}

// Gives a bar's state, or null when the window, its style bit or its widget is missing. With
// create it also makes what is not there yet: the map entry, the resize filter that both bars
// share, and the Qt bar. The check of the bar number guards the array index.
BarState* StateOf(HWND hwnd, int bar, bool create)
{
    detail::WindowData* w = detail::Lookup(hwnd);
    if (!w || (bar != SB_VERT && bar != SB_HORZ) || !HasBar(w, bar) || !w->widget)
        return nullptr;
    auto found = AllBars().find(hwnd);
    if (found == AllBars().end()) {
        if (!create)
            return nullptr;
        found = AllBars().emplace(hwnd, WindowBars{}).first;
    }
    WindowBars& bars = found->second;
    if (create && !bars.filter) {
        bars.filter = new BarPlacer(hwnd, w->widget);
        w->widget->installEventFilter(bars.filter);
    }
    BarState& state = bars.bars[bar];
    if (create && !state.bar) {
        auto* scroll = new QScrollBar(bar == SB_VERT ? Qt::Vertical : Qt::Horizontal, w->widget);
        state.bar = scroll;
        const UINT message = bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
        // The handler keeps the window handle, not the state, and asks StateOf again after the
        // message, since the window may have destroyed itself or the bar while handling it.
        QObject::connect(scroll, &QAbstractSlider::actionTriggered, scroll, [hwnd, bar, scroll, message](int action) {
            int code = -1;
            switch (action) {
            case QAbstractSlider::SliderSingleStepSub:
                code = SB_LINEUP;
                break;
            case QAbstractSlider::SliderSingleStepAdd:
                code = SB_LINEDOWN;
                break;
            case QAbstractSlider::SliderPageStepSub:
                code = SB_PAGEUP;
                break;
            case QAbstractSlider::SliderPageStepAdd:
                code = SB_PAGEDOWN;
                break;
            case QAbstractSlider::SliderMove:
                code = SB_THUMBTRACK;
                break;
            default:
                break;
            }
            if (code < 0)
                return;
            // Qt has moved the slider by now but not the value. The window finds the new position
            // in the high word, 16 bits wide, or in full in nTrackPos from GetScrollInfo, whose
            // nPos is still the old one.
            detail::Deliver(hwnd, message, MAKEWPARAM(code, scroll->sliderPosition()), 0);
            // The window has set the position it wants; Qt applies the
            // slider position after this signal, so keep it at that.
            if (BarState* s = StateOf(hwnd, bar, false); s && s->bar)
                s->bar->setSliderPosition(s->info.nPos);
        });
        QObject::connect(scroll, &QAbstractSlider::sliderReleased, scroll, [hwnd, scroll, message] {
            detail::Deliver(hwnd, message, MAKEWPARAM(SB_THUMBPOSITION, scroll->sliderPosition()), 0);
        });
        PlaceBars(w, bars);
        scroll->show();
    }
    return &state;
}

} // namespace

namespace detail {

// Goes by the style alone, so the inset is the same before and after the Qt bar is made.
int ScrollBarInset(const WindowData* w, bool vertical)
{
    return HasBar(w, vertical ? SB_VERT : SB_HORZ) ? kBarPixels : 0;
}

} // namespace detail

// Merges the fields chosen by fMask into the stored state; the others keep their values. The first
// call makes the bar. The result is the position after clamping: range 0..99, page 10 and a wanted
// 95 give 90.
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw)
{
    BarState* state = info ? StateOf(hwnd, bar, true) : nullptr;
    if (!state)
        return 0;
    if (info->fMask & SIF_RANGE) {
        state->info.nMin = info->nMin;
        state->info.nMax = info->nMax;
    }
    if (info->fMask & SIF_PAGE)
        state->info.nPage = info->nPage;
    if (info->fMask & SIF_POS)
        state->info.nPos = info->nPos;
    // The position stays inside the range less the page.
    const int page = static_cast<int>(state->info.nPage);
    const int last = std::max(state->info.nMin, state->info.nMax - std::max(page - 1, 0));
    state->info.nPos = std::clamp(state->info.nPos, state->info.nMin, last);
    ApplyInfo(*state);
    if (redraw && state->bar)
        state->bar->update();
    return state->info.nPos;
}

// Makes nothing, so it fails until SetScrollInfo has made the window's entry. nTrackPos is filled
// in whatever the mask says.
BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info)
{
    BarState* state = StateOf(hwnd, bar, false);
    if (!state || !info)
        return FALSE;
    const UINT mask = info->fMask;
    if (mask & SIF_RANGE) {
        info->nMin = state->info.nMin;
        info->nMax = state->info.nMax;
    }
    if (mask & SIF_PAGE)
        info->nPage = state->info.nPage;
    if (mask & SIF_POS)
        info->nPos = state->info.nPos;
    info->nTrackPos = state->bar ? state->bar->sliderPosition() : state->info.nPos;
    return TRUE;
}

bool IsScrollBarEnabledForTesting(HWND hwnd, int bar)
{
    BarState* state = StateOf(hwnd, bar, false);
    return state && state->bar && state->bar->isEnabled() && state->bar->isVisible();
}

} // namespace platform
