#pragma once
// Car models: CPRMTrain, a body, sign, light, pantograph or door model with
// 32-byte vertices (position, normal, texture coordinate) built from a
// packed model blob, and CPrimLod, a model whose shape is blended between
// two key shapes (56-byte vertices: both positions, both normals, the
// texture coordinate).
#include <cstddef>
#include <cstdint>

#include "core/base/result.h"
#include "render/primitive.h"
#include "render/structure_model.h"

class CXDevice;

struct LodVertex {
    float ax, ay, az;
    float bx, by, bz;
    float anx, any, anz;
    float bnx, bny, bnz;
    float u, v;
};
static_assert(sizeof(LodVertex) == 56, "LodVertex is the GPU vertex layout");

class CPRMTrain : public CXPrimitive {
public:
    CPRMTrain();
    ~CPRMTrain() override = default;
    // E_FAIL (the model left as it was) for a blob that does not fit.
    HRESULT Build(CXDevice* device, const void* data, std::size_t size);

    std::uint32_t GetVertexCount() const { return m_vertexCapacity; }
    const StructureVertex* Vertices() const { return reinterpret_cast<const StructureVertex*>(m_vertexData.data()); }
};

class CPrimLod : public CXPrimitive {
public:
    CPrimLod();
    ~CPrimLod() override = default;
    // Vertex i takes vertex i of both shapes; the indices are shape A's.
    // E_FAIL, nothing built, when shape B has fewer vertices than shape A,
    // either shape lacks 32-byte vertices, or A has no vertices.
    HRESULT Build(CXDevice* device, const CPRMTrain& shapeA, const CPRMTrain& shapeB);

    std::uint32_t GetVertexCount() const { return m_vertexCapacity; }
    const LodVertex* Vertices() const { return reinterpret_cast<const LodVertex*>(m_vertexData.data()); }
};
