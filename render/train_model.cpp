// Car models and two-shape level-of-detail models.
#include "render/train_model.h"

#include <vector>

#include "render/vertex_format.h"

namespace {
constexpr int kTrainFormat[] = {VC_POSITION3, VC_NORMAL, VC_TEXCOORD};
// The order and sizes must match LodVertex: 12 + 12 + 12 + 12 + 8 = 56 bytes.
constexpr int kLodFormat[] = {VC_POSITION3, VC_POSITION3, VC_NORMAL, VC_NORMAL, VC_TEXCOORD};
} // namespace

CPRMTrain::CPRMTrain()
{
    SetVertexFormat(kTrainFormat, 3);
}

HRESULT CPRMTrain::Build(CXDevice* device, const void* data, std::size_t size)
{
    SetVertexFormat(kTrainFormat, 3);
    return LoadPackedMesh(device, data, size, sizeof(StructureVertex));
}

CPrimLod::CPrimLod()
{
    SetVertexFormat(kLodFormat, 5);
}

HRESULT CPrimLod::Build(CXDevice* device, const CPRMTrain& shapeA, const CPRMTrain& shapeB)
{
    // Shape B is read at every index of shape A: a smaller B would be read
    // past its end.
    const std::uint32_t count = shapeA.GetVertexCount();
    // The stride matters because Vertices() reinterprets raw bytes as StructureVertex; another
    // stride would put wrong values in the fields.
    if (count == 0 || shapeB.GetVertexCount() < count || shapeA.GetStride() != sizeof(StructureVertex) ||
        shapeB.GetStride() != sizeof(StructureVertex))
        return E_FAIL;
    std::vector<LodVertex> vertices(count);
    const StructureVertex* a = shapeA.Vertices();
    const StructureVertex* b = shapeB.Vertices();
    // Pairs vertices purely by index, so both shapes must list theirs in the same order. With 100
    // vertices in A and 120 in B, the last 20 of B go unused. The texture coordinate comes from A.
    for (std::uint32_t i = 0; i < count; ++i)
        vertices[i] = {a[i].x,  a[i].y,  a[i].z,  b[i].x,  b[i].y,  b[i].z, a[i].nx,
                       a[i].ny, a[i].nz, b[i].nx, b[i].ny, b[i].nz, a[i].u, a[i].v};
    SetVertexFormat(kLodFormat, 5);
    if (CreateVertexData(device, sizeof(LodVertex), count, vertices.data()) != S_OK)
        return E_FAIL;
    const std::vector<std::uint32_t>& indices = shapeA.IndexData();
    // A shape without indices is accepted and gives a model without index data.
    if (!indices.empty() && CreateIndexData(device, std::uint32_t(indices.size()), indices.data()) != S_OK)
        return E_FAIL;
    return S_OK;
}
