#pragma once
// CPlanLineBatch: the frame's 2D line batch of the plan view. Objects draw
// their line lists into it through the settings of the 2D line shader
// (translation, scale, rotation, fit stretch, constant colour, depth); the
// batch applies them on the CPU as the shader would and keeps the placed
// lines in view pixels, so a whole plan is one upload and one draw, and
// what was drawn can be read back line by line.
//
// Transform of a vertex (x, y): with a stretch length above 0 first
// x' = x + x / length * dx and y' = y + x' / length * dy; then x and y are
// scaled, turned (x cos - y sin, x sin + y cos) and moved. The colour is the
// vertex colour mixed towards the constant colour's rgb by its alpha (the
// vertex alpha stays); the depth is the shader depth.
#include <cstddef>
#include <memory>

#include "core/image/line2d_mesh.h"

class CPlanLineBatch {
public:
    // Drops the lines; the storage stays for the next frame.
    void Clear() { m_count = 0; }

    // [SECTION] Shader settings
    // No translation, scale, rotation or stretch.
    void ResetTransform();
    void SetTranslation(float x, float y);
    void SetScale(float x, float y);
    void SetRotation(float radians);
    // The fit stretch of a two-joint object: (dx, dy) over `length`; a
    // length of 0 or less switches it off.
    void SetStretch(float length, float dx, float dy);
    void SetColour(const float rgba[4]);
    void ClearColourAlpha() { m_colour[3] = 0.0f; }
    // Clamped to 0..1.
    void SetDepth(float depth);

    // [SECTION] Drawing
    // Every line of the list, placed by the current settings.
    void AddLines(const CLine2DMesh& lines);

    // [SECTION] Reading
    std::size_t GetLineCount() const { return m_count / 2; }
    // Two vertices per line, GetLineCount() lines.
    const Line2DVertex* GetVertices() const { return m_vertices.get(); }
    const float* GetColour() const { return m_colour; }
    float GetTranslationX() const { return m_tx; }
    float GetTranslationY() const { return m_ty; }
    float GetScaleX() const { return m_sx; }
    float GetScaleY() const { return m_sy; }
    float GetRotation() const { return m_rotation; }
    float GetDepth() const { return m_depth; }

private:
    float m_tx = 0.0f, m_ty = 0.0f;
    float m_sx = 1.0f, m_sy = 1.0f;
    float m_rotation = 0.0f;
    float m_cos = 1.0f, m_sin = 0.0f;
    float m_stretchLength = 0.0f, m_stretchX = 0.0f, m_stretchY = 0.0f;
    float m_colour[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    float m_depth = 0.5f;
    // Grown by doubling and kept across frames; only the first m_count
    // vertices are lines.
    std::unique_ptr<Line2DVertex[]> m_vertices;
    std::size_t m_capacity = 0;
    std::size_t m_count = 0;
};
