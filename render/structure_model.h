#pragma once
// CPRMStructure: a structure or track model with 32-byte vertices
// (position, normal, texture coordinate) and 32-bit indices, built from a
// packed model blob, with the reshaping the viewer applies to track and
// slope models (spiral, slope, Bezier bend, flipped texture coordinates).
// CPRMStructureEX: a model the viewer merges other models into (its area
// blocks), each source transformed by the block's own transform.
#include <cstddef>
#include <cstdint>

#include "core/base/result.h"
#include "core/math/geometry.h"
#include "render/primitive.h"

class CXDevice;

// One vertex of a structure model, as the GPU reads it.
struct StructureVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
static_assert(sizeof(StructureVertex) == 32, "StructureVertex is the GPU vertex layout");

class CPRMStructure : public CXPrimitive {
public:
    CPRMStructure();
    // A copy with its own CPU arrays and no GPU buffers.
    explicit CPRMStructure(const CXPrimitive& other);
    ~CPRMStructure() override = default;

    // E_FAIL (the model left as it was) for a blob that does not fit.
    HRESULT Build(CXDevice* device, const void* data, std::size_t size);

    // Reshaping of the CPU vertices; the GPU buffers are rebuilt after.
    // Nothing happens for a total angle of 0.
    void Spiral(float centreX, float centreZ, float totalDegrees, float height);
    // Nothing happens for a length of 0.
    void Slope(float x0, float length, float height);
    void SlopeFromZero(float height, float length);
    // Lays the model (straight along x from 0 to `length`) along the cubic
    // Bezier from ends[0] to ends[1] with the two control points, in
    // `samples` straight pieces. E_FAIL, nothing changed, for fewer than two
    // samples or a length that is not above 0.
    HRESULT Bend(const Vec3f ends[2], const Vec3f controls[2], int samples, float length);
    void FlipTexCoords();

    std::uint32_t GetVertexCount() const { return m_vertexCapacity; }
    StructureVertex* Vertices() { return reinterpret_cast<StructureVertex*>(m_vertexData.data()); }
    const StructureVertex* Vertices() const { return reinterpret_cast<const StructureVertex*>(m_vertexData.data()); }

protected:
    void RebuildBuffers();
};

// A part's slot model as the layout holds it (an opaque handle), turned back
// into the render layer's model; null stays null.
inline CPRMStructure* AsStructureModel(void* model)
{
    return static_cast<CPRMStructure*>(model);
}

class CPRMStructureEX : public CPRMStructure {
public:
    static constexpr int kPosition = 0x1;
    static constexpr int kScale = 0x2;
    static constexpr int kShear = 0x4;
    static constexpr int kOffset = 0x8;
    static constexpr int kRotationX = 0x10;
    static constexpr int kRotationY = 0x20;
    static constexpr int kRotationZ = 0x40;
    static constexpr int kStretch = 0x100;
    static constexpr int kBaseRotation = 0x200;

    CPRMStructureEX() = default;

    void Setup(int kind, const Vec3d& origin);
    void SetPosition(const Vec3d& point);
    void SetScale(const Vec3f& scale);
    void SetRotationY(float angle);
    void SetRotationZ(float angle);
    void SetStretch(float length, float xGain, float zGain);
    void ResetTransform();
    void UpdateMatrices();
    // The deformation of a stretched and sheared layout object of length
    // L: x' = x + x/L*s, z' = z + x'/L*h, before the transform (nothing for
    // L = 0).
    void SetStretchShear(float length, float stretch, float shear) { SetStretch(length, stretch, shear); }
    // Appends the source's vertices, transformed by this block's transform,
    // and its indices. E_FAIL, nothing changed, when the result would not
    // fit 32-bit indices or the source has no 32-byte vertices.
    HRESULT Merge(const CPRMStructure& source);
    // The same for a batch filled once and drawn for a whole run: the CPU
    // copies grow in place and the GPU buffers are made anew from them at
    // the next Bind, so appending many meshes costs no upload per mesh.
    HRESULT AppendMesh(const CPRMStructure& source);

private:
    HRESULT AppendVertices(const CPRMStructure& source);

public:
    int m_kind = 0;
    Vec3d m_origin;
    int m_dirty = 0;
    float m_baseAngle = 0.0f;
    Vec3f m_offset;
    Vec3f m_position;
    float m_angles[3] = {0.0f, 0.0f, 0.0f};
    Vec3f m_scale{1.0f, 1.0f, 1.0f};
    float m_shear[2] = {0.0f, 0.0f};
    float m_stretch[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // g, x gain, y gain, z gain
    int m_flags = 0;
    Matrix4f m_normalMatrix = MatrixIdentityf();
    Matrix4f m_pointMatrix = MatrixIdentityf();
};
