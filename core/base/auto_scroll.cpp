/*
 * Turns a cursor position outside the client area into a scroll speed per axis, each worked out
 * alone.
 */
#include "core/base/auto_scroll.h"

namespace {

// Positions from 0 to size inclusive give 0. With margin 50 and size 800, -25 gives -0.5, 825
// gives 0.5 and 900 gives 1.
float SpeedAlong(int position, int size, float margin)
{
    if (position < 0) {
        float d = -float(position);
        return d < margin ? -(d / margin) : -1.0f;
    }
    if (position > size) {
        float d = float(position - size);
        return d < margin ? d / margin : 1.0f;
    }
    return 0.0f;
}

} // namespace

CAutoScroll::CAutoScroll() : m_width(0), m_height(0), m_margin(50.0f)
{
}

void CAutoScroll::SetClientSize(int width, int height)
{
    m_width = width;
    m_height = height;
}

bool CAutoScroll::GetScrollSpeed(int x, int y, float* speedX, float* speedY) const
{
    float sx = SpeedAlong(x, m_width, m_margin);
    float sy = SpeedAlong(y, m_height, m_margin);
    if (speedX)
        *speedX = sx;
    if (speedY)
        *speedY = sy;
    return sx != 0.0f || sy != 0.0f;
}
