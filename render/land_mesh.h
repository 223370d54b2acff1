#pragma once
// CLANDMESH3D: one 200 x 200 mm block of the land, up to 10 x 10 textured
// quads built from the land's height grid and its four texture layers. The
// buffers are sized once for the largest block; a rebuild rewrites the
// vertices and the draw counts only.
#include <cstdint>

#include "core/base/result.h"
#include "render/primitive.h"

class CXDevice;

// One texture layer of the land as the mesh reads it: a pattern byte and a
// weight per cell, both columns x rows, row by row. Null arrays read as 0.
struct LandMeshLayer {
    const std::uint8_t* patterns = nullptr;
    const float* weights = nullptr;
};

// Position, normal, colour (weights of layers 1-3, then 1), then the
// texture coordinates of layers 0-3.
struct LandMeshVertex {
    float position[3];
    float normal[3];
    float colour[4];
    float uv[4][2];
};
static_assert(sizeof(LandMeshVertex) == 72, "the land vertex is 72 bytes");

constexpr int kLandMeshLayers = 4;
constexpr int kLandMeshSide = 10;      // cells per block side
constexpr float kLandMeshCell = 20.0f; // mm per cell
constexpr std::uint8_t kLandMeshFlag = 0x80;
// The land vertex format: position, normal, colour, four texture coordinates.
extern const int kLandVertexFormat[7];

class CLANDMESH3D : public CXPrimitive {
public:
    static constexpr int kMaxQuads = kLandMeshSide * kLandMeshSide;
    static constexpr int kVertexCount = 4 * kMaxQuads;
    static constexpr int kIndexCount = 6 * kMaxQuads;

    CLANDMESH3D() = default;
    ~CLANDMESH3D() override;
    CLANDMESH3D(const CLANDMESH3D&) = delete;
    CLANDMESH3D& operator=(const CLANDMESH3D&) = delete;

    // No quads; the vertex format set, the buffers made and the quad
    // indices written.
    HRESULT Init(CXDevice* device, double originX, double originZ);
    // 1, 2, 4, 8 or 16 tiles per atlas side; other values are ignored.
    void SetDivision(int division);
    // With adjust on, every tile is drawn one texel of the layer-0 texture
    // inside its edges.
    void SetUVInset(bool adjust, int textureWidth, int textureHeight);
    // Builds the block's quads from the grid (columns x rows heights) and
    // the four layers of the same size, and sends them to the GPU.
    void Build(const float* heights, int columns, int rows, const LandMeshLayer layers[kLandMeshLayers]);

    double GetOriginX() const { return m_originX; }
    double GetOriginZ() const { return m_originZ; }
    int GetQuadCount() const { return m_quadCount; }
    int GetDivision() const { return m_division; }
    int GetShift() const { return m_shift; }
    int GetMask() const { return m_mask; }
    const LandMeshVertex* Vertices() const { return reinterpret_cast<const LandMeshVertex*>(m_vertexData.data()); }

private:
    double m_originX = 0.0;
    double m_originZ = 0.0;
    std::int32_t m_quadCount = 0;
    std::int32_t m_division = 2;
    std::int32_t m_lastPattern = 3;
    std::int32_t m_shift = 1;
    std::int32_t m_mask = 1;
    float m_insetU = 0.0f;
    float m_insetV = 0.0f;
};
