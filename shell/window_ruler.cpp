/*
 * Turns an origin and a zoom into ruler ticks and paints them. SetOrigin, SetScale and Reset
 * change the view state and ask for a redraw; UpdateSteps picks tick spacings for the zoom, and on
 * the next paint CollectTicks combines them with the length recorded by Place or OnSize. Steps are
 * cached, so any change of m_scale has to be followed by UpdateSteps before drawing.
 */
#include "shell/window_ruler.h"

#include <cstdint>
#include <string>

#include "core/base/wformat.h"
#include "platform/paint/window_paint.h"

using namespace platform;

namespace {

// Expects components from 0 to 1 and truncates: 0.7 gives 178, so the default background becomes
// 0xFFB2B2B2. Alpha is always opaque.
std::uint32_t Argb(const float rgb[3])
{
    auto c = [](float v) { return static_cast<std::uint32_t>(v * 255.0f) & 0xFF; };
    return 0xFF000000u | (c(rgb[0]) << 16) | (c(rgb[1]) << 8) | c(rgb[2]);
}

} // namespace

CWindowRuler::CWindowRuler(HINSTANCE instance) : CWindow(instance)
{
}

CWindowRuler::~CWindowRuler()
{
    if (m_hwnd)
        DestroyWindow(m_hwnd);
}

HRESULT CWindowRuler::Create(CWindow* owner, const char16_t* className, bool vertical)
{
    if (!owner || !className)
        return E_FAIL;
    m_owner = owner;
    m_vertical = vertical;
    m_scale = 1.0;
    UpdateSteps();
    // A provisional size, until Place or a WM_SIZE supplies the real one.
    m_width = 640;
    m_height = 480;
    RegisterClass(CS_HREDRAW | CS_VREDRAW, 0, 0, nullptr, LoadCursorW(nullptr, IDC_ARROW), nullptr, nullptr, className,
                  nullptr);
    CWindow::Create(0, className, u"rulerwin", WS_CHILD, 0, 0, m_width, m_height, owner->GetHandle(), nullptr, true);
    return S_OK;
}

void CWindowRuler::Place(const RECT& rect)
{
    m_x = rect.left;
    m_y = rect.top;
    // The rectangle's extent across the bar is ignored in favour of kThickness. At 144 dpi a
    // horizontal bar over a 400 wide rectangle becomes 600 by 27 pixels.
    int w = m_vertical ? kThickness : rect.right - rect.left;
    int h = m_vertical ? rect.bottom - rect.top : kThickness;
    float s = m_owner ? m_owner->GetDpi() / 96.0f : 1.0f;
    m_width = static_cast<int>(w * s);
    m_height = static_cast<int>(h * s);
    MoveTo(m_x, m_y);
    Resize(m_width, m_height);
}

void CWindowRuler::SetOrigin(double origin)
{
    m_origin = origin;
    Redraw();
}

void CWindowRuler::SetScale(double scale)
{
    m_scale = scale;
    UpdateSteps();
    Redraw();
}

void CWindowRuler::Reset()
{
    m_origin = 0.0;
    m_scale = 1.0;
    UpdateSteps();
    Redraw();
}

void CWindowRuler::UpdateSteps()
{
    struct Row {
        double upTo; // scale at or below (inclusive flag below)
        bool inclusive;
        int major, medium, minor;
    };
    static const Row rows[] = {
        {0.2, true, 1000, 500, 100}, {0.3, true, 500, 250, 50}, {0.5, true, 200, 100, 0},
        {2.0, false, 100, 50, 0},    {6.0, false, 50, 25, 5},
    };
    // Rows run from small scales to large and the first match wins, so their order matters. Steps
    // shrink as the zoom grows to keep labels apart: scale 0.5 still gets 200, or 100 units
    // between labels, and scale 2.0 gets 50, again 100 units. A minor step of 0 means no minor
    // ticks.
    for (const Row& r : rows) {
        if (r.inclusive ? m_scale <= r.upTo : m_scale < r.upTo) {
            m_majorStep = r.major;
            m_mediumStep = r.medium;
            m_minorStep = r.minor;
            return;
        }
    }
    m_majorStep = 10;
    m_mediumStep = 5;
    m_minorStep = 1;
}

std::vector<RulerTick> CWindowRuler::CollectTicks() const
{
    std::vector<RulerTick> ticks;
    // The recorded length is in pixels; ticks are placed in 96-dpi units,
    // so the length is taken in those units too (nothing past the end).
    float s = m_hwnd ? GetDpiForWindow(m_hwnd) / 96.0f : 1.0f;
    if (s <= 0.0f)
        s = 1.0f;
    double length = (m_vertical ? m_height : m_width) / s;
    // Also keeps the division by m_scale below from a zero divisor.
    if (m_scale <= 0.0)
        return ticks;
    const int steps[3] = {m_majorStep, m_mediumStep, m_minorStep};
    for (int kind = 0; kind < 3; ++kind) {
        int step = steps[kind];
        if (step <= 0)
            continue;
        // Starts at the multiple of the step at or next to the origin on the side of zero. For
        // origin 130 and step 100, i0 is 1 and offset 30, so at scale 1 the tick for 100 lies 30
        // units before the start and 200 lies 70 after it.
        int i0 = static_cast<int>(m_origin) / step;
        int count = static_cast<int>(length / m_scale) / step;
        double offset = m_origin - static_cast<double>(step) * i0;
        // The extra step makes up for the truncated divisions: with origin 190, step 100 and 640
        // visible units, count is 6, yet the tick for 800 is needed and has i = 8.
        for (int i = i0; i <= i0 + count + 1; ++i) {
            double p = (static_cast<double>(step) * (i - i0) - offset) * m_scale;
            // The horizontal scale starts kThickness in, clear of the corner.
            double along = m_vertical ? p : p + kThickness;
            ticks.push_back(RulerTick{kind, static_cast<int>(along + 0.5), step * i, static_cast<float>(along)});
        }
    }
    return ticks;
}

void CWindowRuler::Draw(Graphics& g)
{
    g.Clear(Argb(m_background));
    std::uint32_t line = Argb(m_line);
    for (const RulerTick& t : CollectTicks()) {
        // Major ticks are 14 units long, the others 10. Medium and minor ticks also fall on major
        // positions, where the longer line hides them.
        float from = t.kind == 0 ? 4.0f : 8.0f;
        float at = static_cast<float>(t.pos);
        if (m_vertical)
            g.DrawLine(line, 1.0f, from, at, static_cast<float>(kThickness), at);
        else
            g.DrawLine(line, 1.0f, at, from, at, static_cast<float>(kThickness));
        if (t.kind != 0)
            continue;
        std::u16string label = FormatW(u"%d", t.value);
        // Labels sit 2 units past their tick, at the bar's outer edge.
        if (m_vertical)
            g.DrawString(label, u"Arial", 12.0f, line, 0.0f, t.exact + 2.0f, true);
        else
            g.DrawString(label, u"Arial", 12.0f, line, t.exact + 2.0f, 0.0f, false);
    }
}

LRESULT CWindowRuler::OnPaint(HWND hwnd)
{
    WindowPaint paint(hwnd);
    if (Graphics* g = m_offscreen.Begin(&paint, true)) {
        Draw(*g);
        m_offscreen.End();
    }
    return CWindow::OnPaint(hwnd);
}

LRESULT CWindowRuler::OnSize(HWND hwnd, WPARAM sizeType, int width, int height)
{
    // A minimized window reports a zero size, which would lose the length CollectTicks needs.
    if (sizeType != SIZE_MINIMIZED) {
        m_width = width;
        m_height = height;
    }
    return CWindow::OnSize(hwnd, sizeType, width, height);
}

LRESULT CWindowRuler::OnDestroy(HWND hwnd)
{
    // Saved before the rest of the teardown, while the window still exists.
    SavePlacement();
    m_offscreen.Release();
    return DefWindowProcW(hwnd, WM_DESTROY, 0, 0);
}
