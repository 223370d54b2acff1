#pragma once
// The CPU side of a 2D line batch: coloured line segments in plan
// coordinates with their bounding box, the plan tests on them, bending onto
// a curve and output to SVG and to a 2D painter. Part templates and layout
// objects keep their plan symbols in it; the render layer's CXLine2D adds the
// GPU buffers on top, so every reader here works without a device.
//
// Coordinates are (x, y) of the batch; the plan maps its x and z onto them.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/render_handle.h"
#include "core/base/result.h"

class CXmlWriter;
namespace platform {
class Graphics;
}

// One vertex: position x, y, depth, colour r, g, b, a (the GPU layout).
struct Line2DVertex {
    float x, y, depth;
    float r, g, b, a;
};
static_assert(sizeof(Line2DVertex) == 28, "Line2DVertex is the GPU vertex layout");

struct Line2DPoint {
    float x = 0.0f, y = 0.0f;
};

struct Line2DColour {
    float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;
};

// {min x, min y, max x, max y}.
struct Line2DRect {
    float minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;

    // The box of the line from (x1, y1) to (x2, y2).
    static Line2DRect OfLine(float x1, float y1, float x2, float y2)
    {
        return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    }
    // Grows to take `box` in.
    void Join(const Line2DRect& box)
    {
        minX = std::min(minX, box.minX);
        minY = std::min(minY, box.minY);
        maxX = std::max(maxX, box.maxX);
        maxY = std::max(maxY, box.maxY);
    }
};

// A control point of the bending curve, y unused.
struct Line2DCurvePoint {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

class CLine2DMesh {
public:
    CLine2DMesh() = default;
    CLine2DMesh(const CLine2DMesh&) = default;
    CLine2DMesh& operator=(const CLine2DMesh&) = default;
    virtual ~CLine2DMesh() = default;

    // A copy of the same kind (a GPU batch copies to a GPU batch).
    virtual std::unique_ptr<CLine2DMesh> Clone() const;
    // Upload and draw; nothing without a render layer.
    virtual void Commit() {}
    virtual void DrawLines() {}

    // E_FAIL for a capacity of 0 or less; else empty with room for
    // `capacity` lines. The vertex storage grows as lines are added (part
    // templates reserve far more lines than most of them use).
    HRESULT CreateLines(int capacity);
    // Storage for `lines` lines (at most the capacity) made at once.
    void ReserveLines(int lines);
    // Line and committed counts 0; the bounds stay until the next first line.
    void Clear();

    // Ignored when the batch is full.
    void AddLine(Line2DPoint p1, Line2DPoint p2, const Line2DColour& c1, const Line2DColour& c2);
    void AddRect(Line2DPoint a, Line2DPoint b, const Line2DColour& c1, const Line2DColour& c2);
    // The two edges along x split into max(n, 1) equal segments.
    void AddSegmentedRect(int n, Line2DPoint a, Line2DPoint b, const Line2DColour& c1, const Line2DColour& c2);
    void AddCross(Line2DPoint centre, float size, const Line2DColour& colour);
    void AddEllipse(Line2DPoint centre, float rx, float ry, const Line2DColour& colour);

    // Moves every vertex (along x, across y) onto the cubic Bezier curve
    // ends[0], controls[0], controls[1], ends[1] at t = x / length. Returns
    // the number of vertices moved (0 for a length that is not positive).
    int BendAlongCurve(const Line2DCurvePoint ends[2], const Line2DCurvePoint controls[2], float length);

    // Angle in radians; the batch is scaled along x, then turned.
    bool ContainsPoint(Line2DPoint point, float angle, float xScale) const;
    bool IntersectsRect(const Line2DRect& rect, float angle, float xScale) const;

    // One SVG path of all lines (stroke "black", width 1, no fill) at
    // origin (x, z) of a 3-double origin, turned by the angle in degrees. A
    // length above 0 stretches the symbol by (dx, dy) over that length.
    bool WriteSvg(CXmlWriter& writer, const double origin[3], double angleDegrees, double xScale, double length,
                  double dx, double dy) const;
    // The same lines drawn with a pen of the colour (r, g, b in 0..1).
    void DrawToGraphics(platform::Graphics& graphics, const float origin[2], float angleDegrees, float xScale,
                        float yScale, const float colour[3], float length, float dx, float dy, float penWidth) const;

    int GetCapacity() const { return m_capacity; }
    int GetLineCount() const { return m_lineCount; }
    int GetCommittedCount() const { return m_committedCount; }
    // Two vertices per line, GetLineCount() lines (null before the first).
    const Line2DVertex* GetVertices() const { return m_vertices.data(); }
    const Line2DRect& GetBounds() const { return m_bounds; }
    float GetDepth() const { return m_depth; }
    void SetDepth(float depth) { m_depth = depth; }

protected:
    void SetCommittedCount(int count) { m_committedCount = count; }

private:
    int m_capacity = 0;
    int m_lineCount = 0;
    int m_committedCount = 0;
    Line2DRect m_bounds;
    float m_depth = 0.5f;
    std::vector<Line2DVertex> m_vertices;
};

// The render layer installs a maker of GPU batches; without one (tools,
// tests, before the device exists) a CPU batch is made. Null for a capacity
// of 0 or less.
using Line2DMeshFactory = std::unique_ptr<CLine2DMesh> (*)(RenderDeviceHandle device, int capacity);
void SetLine2DMeshFactory(Line2DMeshFactory factory);
std::unique_ptr<CLine2DMesh> CreateLine2DMesh(RenderDeviceHandle device, int capacity);
