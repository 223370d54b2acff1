#pragma once
// Everything the render layer draws from vertex and index buffers: CPU
// copies of the vertices and 32-bit indices, GPU buffers made from them on
// demand, and the draw.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/base/link_tree.h"
#include "core/base/result.h"
#include "platform/gpu/gpu_types.h"
#include "render/device_resource.h"

class CXDevice;

constexpr int kTopologyLineList = 2;
constexpr int kTopologyTriangleList = 4;
// Packed mesh kind with 32-bit indices and a 16-byte trailer per vertex.
constexpr int kPackedMeshKind32 = 200;

class CXPrimitive : public CLinkTree, public CXDeviceResource {
public:
    CXPrimitive();
    CXPrimitive(const CXPrimitive& other);
    CXPrimitive& operator=(const CXPrimitive&) = delete;
    virtual ~CXPrimitive();

    virtual void Release();
    virtual void ReleaseBuffers();
    virtual void Draw();

    HRESULT CreateVertexData(CXDevice* device, std::uint32_t stride, std::uint32_t count, const void* data);
    HRESULT CreateIndexData(CXDevice* device, std::uint32_t count, const std::uint32_t* data);
    void SetVertexFormat(const int* flags, int count);
    void BuildQuadIndices(bool order);
    void SetDrawCounts(std::uint32_t vertices, std::uint32_t indices);
    void Bind();
    HRESULT UploadVertexBuffer();
    HRESULT UploadIndexBuffer();
    // Builds vertex and index data from a packed mesh record of `size` bytes.
    // A record whose counts, indices or attributes do not fit is refused
    // (E_FAIL) and leaves the primitive as it was.
    HRESULT LoadPackedMesh(CXDevice* device, const void* record, std::size_t size, std::uint32_t stride);

    void SetTopology(int topology) { m_topology = topology; }
    int GetTopology() const { return m_topology; }
    std::uint8_t* GetVertexData() { return m_vertexData.data(); }
    const std::vector<std::uint8_t>& VertexBytes() const { return m_vertexData; }
    const std::vector<std::uint32_t>& IndexData() const { return m_indexData; }
    bool HasIndexData() const { return !m_indexData.empty(); }
    std::uint32_t GetStride() const { return m_stride; }
    std::uint32_t GetVertexCapacity() const { return m_vertexCapacity; }
    std::uint32_t GetIndexCapacity() const { return m_indexCapacity; }
    std::uint32_t GetVerticesToDraw() const { return m_verticesToDraw; }
    std::uint32_t GetIndicesToDraw() const { return m_indicesToDraw; }
    const std::vector<int>& GetVertexFormat() const { return m_flags; }
    bool HasVertexBuffer() const { return m_vertexBuffer != 0; }
    bool HasIndexBuffer() const { return m_indexBuffer != 0; }

protected:
    // Batches upload what they filled since the last commit: the GPU buffer
    // holds `bufferBytes` bytes of `data` (made from all of them when it is
    // missing or of another size), of which the first `bytes` are replaced.
    HRESULT UploadVertexRange(const void* data, std::size_t bytes, std::size_t bufferBytes);
    // A batch's commit: when its `count` items are not the `committed` ones
    // or the GPU buffer is missing, uploads their vertices (and, for indexed
    // batches, the index buffer once) and draws that many items from then
    // on; then binds the primitive. Nothing at all for no items.
    void CommitItems(int count, int& committed, std::uint32_t verticesPerItem, std::uint32_t indicesPerItem);

    void ReleaseDeviceObjects() override { ReleaseBuffers(); }

    std::uint32_t m_vertexBuffer = 0;
    std::uint32_t m_indexBuffer = 0;
    std::size_t m_vertexBufferBytes = 0;
    std::size_t m_indexBufferBytes = 0;
    std::vector<std::uint8_t> m_vertexData;
    std::vector<std::uint32_t> m_indexData;
    std::uint32_t m_stride = 0;
    std::uint32_t m_vertexCapacity = 0;
    std::uint32_t m_indexSize = 4;
    std::uint32_t m_indexCapacity = 0;
    std::uint32_t m_indexDataBytes = 0;
    std::uint32_t m_verticesToDraw = 0;
    std::uint32_t m_indicesToDraw = 0;
    std::vector<int> m_flags;
    int m_topology = kTopologyTriangleList;

private:
    HRESULT UploadBuffer(platform::GpuBufferKind kind, const void* data, std::size_t bytes, std::uint32_t& buffer,
                         std::size_t& bufferBytes);
    // Null on success, else what was wrong with the record.
    const char* ReadPackedMesh(CXDevice* device, const void* record, std::size_t size, std::uint32_t stride);
};
