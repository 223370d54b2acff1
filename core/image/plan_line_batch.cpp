/*
 * Bakes line lists into placed, coloured vertices on the CPU. The setters only store state, and
 * AddLines applies whatever is set when it is called, so later changes leave lines already added
 * as they are. Added vertices collect in one growing array until the batch is cleared.
 */
#include "core/image/plan_line_batch.h"

#include <algorithm>
#include <cmath>

void CPlanLineBatch::ResetTransform()
{
    m_tx = m_ty = 0.0f;
    m_sx = m_sy = 1.0f;
    m_rotation = 0.0f;
    m_cos = 1.0f;
    m_sin = 0.0f;
    m_stretchLength = m_stretchX = m_stretchY = 0.0f;
}

void CPlanLineBatch::SetTranslation(float x, float y)
{
    m_tx = x;
    m_ty = y;
}

void CPlanLineBatch::SetScale(float x, float y)
{
    m_sx = x;
    m_sy = y;
}

void CPlanLineBatch::SetRotation(float radians)
{
    m_rotation = radians;
    if (radians == 0.0f) {
        m_cos = 1.0f;
        m_sin = 0.0f;
        return;
    }
    m_cos = std::cos(radians);
    m_sin = std::sin(radians);
}

void CPlanLineBatch::SetStretch(float length, float dx, float dy)
{
    // Zero stands for no stretch, so AddLines never divides by a length of 0 or less.
    m_stretchLength = length > 0.0f ? length : 0.0f;
    m_stretchX = dx;
    m_stretchY = dy;
}

void CPlanLineBatch::SetColour(const float rgba[4])
{
    std::copy(rgba, rgba + 4, m_colour);
}

void CPlanLineBatch::SetDepth(float depth)
{
    m_depth = std::clamp(depth, 0.0f, 1.0f);
}

void CPlanLineBatch::AddLines(const CLine2DMesh& lines)
{
    const int count = lines.GetLineCount() * 2;
    if (count <= 0)
        return;
    const std::size_t first = m_count;
    if (first + static_cast<std::size_t>(count) > m_capacity) {
        // The spare 1024 also covers an empty batch: 10 vertices into no storage allocate 1034.
        // Growing moves the array, so pointers from GetVertices go stale.
        const std::size_t capacity = std::max<std::size_t>(2 * m_capacity, first + count + 1024);
        std::unique_ptr<Line2DVertex[]> grown(new Line2DVertex[capacity]);
        std::copy(m_vertices.get(), m_vertices.get() + first, grown.get());
        m_vertices = std::move(grown);
        m_capacity = capacity;
    }
    m_count = first + static_cast<std::size_t>(count);
    Line2DVertex* out = m_vertices.get() + first;
    const Line2DVertex* in = lines.GetVertices();
    // The rotation and scale as one 2 x 2 matrix.
    const float a = m_sx * m_cos, b = m_sx * m_sin, c = -m_sy * m_sin, d = m_sy * m_cos;
    // With alpha 0.25, a vertex red of 0.8 and a constant red of 0.4 give 0.8 * 0.75 + 0.1 = 0.7.
    const float w = m_colour[3], r = m_colour[0] * w, g = m_colour[1] * w, bl = m_colour[2] * w, keep = 1.0f - w;
    const bool stretch = m_stretchLength > 0.0f;
    const float inverseLength = stretch ? 1.0f / m_stretchLength : 0.0f;
    for (int i = 0; i < count; ++i) {
        float x = in[i].x, y = in[i].y;
        if (stretch) {
            x = x + x * inverseLength * m_stretchX;
            // Uses the x just stretched: length 10 and stretch (5, 2) take (10, 0) to (15, 3).
            y = y + x * inverseLength * m_stretchY;
        }
        Line2DVertex& v = out[i];
        v.x = x * a + y * c + m_tx;
        v.y = x * b + y * d + m_ty;
        v.depth = m_depth;
        v.r = in[i].r * keep + r;
        v.g = in[i].g * keep + g;
        v.b = in[i].b * keep + bl;
        v.a = in[i].a;
    }
}
