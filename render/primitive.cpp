/*
 * Fills CPU arrays with vertices and indices, copies them into GPU buffers and issues the draw.
 * The data comes from the caller's memory or from a packed mesh record, which is checked and
 * decoded in full before the arrays change. Bind uploads a buffer that is missing and sets it on
 * the device, and Draw relies on Bind having run. Deleting the GPU buffers leaves the arrays
 * alone, so the next Bind can make them again. SetVertexFormat has to come before LoadPackedMesh,
 * because the stored flags decide which attributes reach the output vertices.
 */
#include "render/primitive.h"

#include <algorithm>
#include <cstring>

#include "core/base/app_log.h"
#include "platform/encoding/byte_order.h"
#include "platform/gpu/gpu_device.h"
#include "render/device.h"
#include "render/vertex_format.h"

namespace {

// Packed vertex attribute bits.
constexpr std::uint32_t kPackedPosition = 0x2;
constexpr std::uint32_t kPackedNormal = 0x10;
constexpr std::uint32_t kPackedVectorA = 0x1000;
constexpr std::uint32_t kPackedVectorB = 0x2000;
constexpr std::uint32_t kPackedColour1 = 0x40;
constexpr std::uint32_t kPackedColour2 = 0x80;
constexpr std::uint32_t kPackedTexcoord1 = 0x100;
constexpr std::uint32_t kPackedTexcoord2 = 0x200;
// Four 32-bit little-endian fields: kind, attribute bits, vertex count and index count.
constexpr std::size_t kPackedHeaderBytes = 16;
constexpr std::size_t kPackedTrailerBytes = 16;
// No model or light mesh comes near this; a larger count is a damaged record.
constexpr std::size_t kMaxPackedVertexBytes = std::size_t(256) << 20;

float ReadFloat(const std::uint8_t* p)
{
    // The bits are read as a little-endian integer and then copied, since reading an integer
    // through a float pointer breaks the aliasing rules.
    const std::uint32_t bits = LoadLE32(p);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// One decoded vertex. Attributes the record lacks keep these defaults, so an output format that
// asks for them gets zero vectors and opaque white.
struct PackedVertex {
    float position[3] = {0, 0, 0};
    float normal[3] = {0, 0, 0};
    float vectorA[3] = {0, 0, 0};
    float vectorB[3] = {0, 0, 0};
    float colour1[4] = {1, 1, 1, 1};
    float colour2[4] = {1, 1, 1, 1};
    float texcoord1[2] = {0, 0};
    float texcoord2[2] = {0, 0};
};

// Size of one vertex in the record. It has to match what ReadPackedVertex consumes, since the
// bounds check in ReadPackedMesh rests on it. Bits 0x112 (position, normal, first texcoord) give
// 12 + 12 + 8 = 32 bytes, or 48 with the trailer.
std::size_t PackedVertexBytes(std::uint32_t bits, bool trailer)
{
    std::size_t bytes = 0;
    if (bits & kPackedPosition)
        bytes += 12;
    if (bits & kPackedNormal)
        bytes += 12;
    if (bits & kPackedVectorA)
        bytes += 12;
    if (bits & kPackedVectorB)
        bytes += 12;
    if (bits & kPackedColour1)
        bytes += 4;
    if (bits & kPackedColour2)
        bytes += 4;
    if (bits & kPackedTexcoord1)
        bytes += 8;
    if (bits & kPackedTexcoord2)
        bytes += 8;
    if (trailer)
        bytes += kPackedTrailerBytes;
    return bytes;
}

// Decodes the attributes in the fixed order of the tests below and returns the position after
// them, before any trailer. It does no bounds check, so the caller must already have compared the
// vertex count with the record size.
const std::uint8_t* ReadPackedVertex(const std::uint8_t* p, std::uint32_t bits, PackedVertex& v)
{
    auto read3 = [&p](float* out) {
        for (int i = 0; i < 3; ++i, p += 4)
            out[i] = ReadFloat(p);
    };
    // Bytes map to 0..1, so 51 becomes 0.2. The fourth byte is stepped over and alpha is set to 1.
    auto readColour = [&p](float* out) {
        out[0] = p[0] / 255.0f;
        out[1] = p[1] / 255.0f;
        out[2] = p[2] / 255.0f;
        out[3] = 1.0f;
        p += 4;
    };
    // The second coordinate is mirrored: a stored 0.25 becomes 0.75.
    auto readTexcoord = [&p](float* out) {
        out[0] = ReadFloat(p);
        out[1] = 1.0f - ReadFloat(p + 4);
        p += 8;
    };
    // The packed data is left-handed: z of positions and normals flips.
    if (bits & kPackedPosition) {
        read3(v.position);
        v.position[2] = -v.position[2];
    }
    if (bits & kPackedNormal) {
        read3(v.normal);
        v.normal[2] = -v.normal[2];
    }
    if (bits & kPackedVectorA)
        read3(v.vectorA);
    if (bits & kPackedVectorB)
        read3(v.vectorB);
    if (bits & kPackedColour1)
        readColour(v.colour1);
    if (bits & kPackedColour2)
        readColour(v.colour2);
    if (bits & kPackedTexcoord1)
        readTexcoord(v.texcoord1);
    if (bits & kPackedTexcoord2)
        readTexcoord(v.texcoord2);
    return p;
}

// Which attributes an output vertex gets. Bytes and WriteVertex must stay in step: ReadPackedMesh
// compares Bytes with the stride to be sure that WriteVertex stays inside its vertex.
struct OutputPlan {
    bool position3 = false, position4 = false;
    bool normal3 = false, vectors = false, normal4 = false;
    bool colour = false, colour2 = false;
    bool texcoord = false, texcoord2 = false;

    std::size_t Bytes() const
    {
        std::size_t bytes = 0;
        if (position3)
            bytes += 12;
        if (position4)
            bytes += 16;
        if (normal3)
            bytes += vectors ? 36 : 12;
        if (normal4)
            bytes += 16;
        if (colour)
            bytes += colour2 ? 32 : 16;
        if (texcoord)
            bytes += texcoord2 ? 16 : 8;
        return bytes;
    }
};

// Repeated flags carry meaning: exactly three VC_NORMAL entries stand for the normal and both
// vectors, exactly two VC_COLOUR or VC_TEXCOORD entries for both sets. Any other count above zero
// gives one, so two VC_NORMAL entries plan a single normal of 12 bytes.
OutputPlan PlanFor(const std::vector<int>& flags)
{
    auto count = [&flags](int flag) { return std::count(flags.begin(), flags.end(), flag); };
    OutputPlan plan;
    plan.position3 = count(VC_POSITION3) > 0;
    plan.position4 = count(VC_POSITION4) > 0;
    plan.normal3 = count(VC_NORMAL) > 0;
    plan.vectors = count(VC_NORMAL) == 3;
    plan.normal4 = count(VC_VECTOR4) > 0;
    plan.colour = count(VC_COLOUR) > 0;
    plan.colour2 = count(VC_COLOUR) == 2;
    plan.texcoord = count(VC_TEXCOORD) > 0;
    plan.texcoord2 = count(VC_TEXCOORD) == 2;
    return plan;
}

// Packs the attributes without gaps in a fixed order, whatever order the flags were listed in.
// Bytes of the stride beyond the plan are not touched and keep the caller's zero fill.
void WriteVertex(std::uint8_t* out, const OutputPlan& plan, const PackedVertex& v)
{
    auto put = [&out](const float* values, int n) {
        std::memcpy(out, values, size_t(n) * 4);
        out += n * 4;
    };
    const float one = 1.0f;
    if (plan.position3)
        put(v.position, 3);
    if (plan.position4) {
        put(v.position, 3);
        put(&one, 1);
    }
    if (plan.normal3) {
        put(v.normal, 3);
        if (plan.vectors) {
            put(v.vectorA, 3);
            put(v.vectorB, 3);
        }
    }
    if (plan.normal4) {
        put(v.normal, 3);
        put(&one, 1);
    }
    if (plan.colour) {
        put(v.colour1, 4);
        if (plan.colour2)
            put(v.colour2, 4);
    }
    if (plan.texcoord) {
        put(v.texcoord1, 2);
        if (plan.texcoord2)
            put(v.texcoord2, 2);
    }
}

} // namespace

CXPrimitive::CXPrimitive() = default;

// Copies the CPU side only. The GPU handles stay zero, because two owners would delete the same
// buffers; the copy makes its own at its first Bind. The link tree base starts from its default
// state instead of taking over the other's links.
CXPrimitive::CXPrimitive(const CXPrimitive& other)
    : CLinkTree(),
      CXDeviceResource(other),
      m_vertexData(other.m_vertexData),
      m_stride(other.m_stride),
      m_vertexCapacity(other.m_vertexCapacity),
      m_verticesToDraw(other.m_verticesToDraw),
      m_flags(other.m_flags),
      m_topology(other.m_topology)
{
    if (!other.m_indexData.empty()) {
        m_indexData = other.m_indexData;
        m_indexCapacity = other.m_indexCapacity;
        m_indexDataBytes = other.m_indexDataBytes;
        m_indicesToDraw = other.m_indicesToDraw;
    }
}

CXPrimitive::~CXPrimitive()
{
    m_indexData.clear();
    m_vertexData.clear();
    // The qualified call names the version that can run here, as overrides in derived classes are
    // already gone.
    CXPrimitive::ReleaseBuffers();
}

void CXPrimitive::Release()
{
    m_indexData = {};
    m_indexCapacity = m_indexDataBytes = m_indicesToDraw = 0;
    m_vertexData = {};
    m_vertexCapacity = m_verticesToDraw = 0;
    ReleaseBuffers();
}

// The handles are zeroed even without a device, so Bind sees them as missing. The sizes go with
// them because UploadBuffer compares against them.
void CXPrimitive::ReleaseBuffers()
{
    platform::GpuDevice* gpu = GpuOf(GetDeviceRef());
    if (gpu) {
        gpu->DeleteBuffer(m_indexBuffer);
        gpu->DeleteBuffer(m_vertexBuffer);
    }
    m_indexBuffer = m_vertexBuffer = 0;
    m_indexBufferBytes = m_vertexBufferBytes = 0;
}

// Replaces the CPU vertices; an existing GPU buffer keeps its contents until the next upload. A
// zero stride or count fails and leaves the previous vertices in place.
HRESULT CXPrimitive::CreateVertexData(CXDevice* device, std::uint32_t stride, std::uint32_t count, const void* data)
{
    AttachDevice(device);
    // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass for
    // empty.
    const std::uint64_t bytes = std::uint64_t(stride) * count;
    if (bytes == 0)
        return E_FAIL;
    m_vertexData.assign(size_t(bytes), 0);
    if (data)
        std::memcpy(m_vertexData.data(), data, size_t(bytes));
    m_stride = stride;
    m_vertexCapacity = count;
    // Without data the storage is only zeroed room to fill later, so there is nothing to draw
    // until a draw count is set.
    m_verticesToDraw = data ? count : 0;
    return S_OK;
}

// Unlike CreateVertexData, this drops the old indices before it looks at the count, so a zero
// count returns E_FAIL and also leaves the index array empty.
HRESULT CXPrimitive::CreateIndexData(CXDevice* device, std::uint32_t count, const std::uint32_t* data)
{
    AttachDevice(device);
    m_indexData = {};
    m_indexCapacity = m_indexDataBytes = m_indicesToDraw = 0;
    if (count == 0)
        return E_FAIL;
    m_indexData.assign(count, 0u);
    if (data)
        std::memcpy(m_indexData.data(), data, size_t(count) * 4u);
    m_indexSize = 4;
    m_indexCapacity = count;
    m_indexDataBytes = count * 4u;
    m_indicesToDraw = data ? count : 0;
    return S_OK;
}

void CXPrimitive::SetVertexFormat(const int* flags, int count)
{
    // A negative count is taken as zero, since a range that ends before it starts is undefined.
    m_flags.assign(flags, flags + std::max(count, 0));
}

// Writes two triangles for each group of four vertices. For the second quad (v = 4) a true order
// gives 4, 5, 6, 6, 5, 7 and a false one 6, 5, 4, 7, 5, 6: the same triangles with the winding
// reversed.
void CXPrimitive::BuildQuadIndices(bool order)
{
    if (m_indexData.empty() || m_vertexData.empty())
        return;
    std::size_t out = 0;
    for (std::uint32_t v = 0; v < m_vertexCapacity; v += 4) {
        // Stops at the last quad whose six indices fit: 8 vertices need 12 indices, and with room
        // for 10 only the first quad is written.
        if (out + 6 > m_indexData.size())
            break;
        const std::uint32_t quad[6] = {v, v + 1, v + 2, v + 2, v + 1, v + 3};
        const std::uint32_t reversed[6] = {v + 2, v + 1, v, v + 3, v + 1, v + 2};
        std::memcpy(&m_indexData[out], order ? quad : reversed, sizeof quad);
        out += 6;
    }
}

HRESULT CXPrimitive::UploadVertexBuffer()
{
    return UploadBuffer(platform::GpuBufferKind::Vertex, m_vertexData.data(), std::size_t(m_stride) * m_vertexCapacity,
                        m_vertexBuffer, m_vertexBufferBytes);
}

HRESULT CXPrimitive::UploadIndexBuffer()
{
    return UploadBuffer(platform::GpuBufferKind::Index, m_indexData.data(), m_indexData.size() * 4u, m_indexBuffer,
                        m_indexBufferBytes);
}

// Buffers are never mapped: a whole-buffer update while the size stays, a
// new buffer when it changed.
HRESULT CXPrimitive::UploadBuffer(platform::GpuBufferKind kind, const void* data, std::size_t bytes,
                                  std::uint32_t& buffer, std::size_t& bufferBytes)
{
    platform::GpuDevice* gpu = GpuOf(GetDeviceRef());
    if (!gpu)
        return E_FAIL;
    // The size must match exactly, because the update replaces the whole buffer.
    if (buffer && bufferBytes == bytes) {
        gpu->UpdateBuffer(buffer, data, bytes);
        return S_OK;
    }
    gpu->DeleteBuffer(buffer);
    bufferBytes = 0;
    // Nothing to upload counts as success, which is what a primitive without indices meets when
    // SetDrawCounts uploads both arrays.
    if (bytes == 0)
        return S_OK;
    buffer = gpu->CreateBuffer(kind, bytes, data);
    if (!buffer)
        return E_FAIL;
    bufferBytes = bytes;
    return S_OK;
}

HRESULT CXPrimitive::UploadVertexRange(const void* data, std::size_t bytes, std::size_t bufferBytes)
{
    platform::GpuDevice* gpu = GpuOf(GetDeviceRef());
    // More bytes than the buffer holds would write past its end.
    if (!gpu || !data || bytes > bufferBytes)
        return E_FAIL;
    // A new buffer is made at its full size and only the used range is
    // copied: the caller's storage may end after `bytes`.
    if (!m_vertexBuffer || m_vertexBufferBytes != bufferBytes) {
        const HRESULT made = UploadBuffer(platform::GpuBufferKind::Vertex, nullptr, bufferBytes, m_vertexBuffer,
                                          m_vertexBufferBytes);
        if (made != S_OK)
            return made;
    }
    gpu->UpdateBuffer(m_vertexBuffer, data, bytes);
    return S_OK;
}

// With 4 vertices and 6 indices per item, 10 items upload 40 vertices and draw 60 indices. A
// change inside the items that leaves their number the same is not noticed here; the owner has to
// make `committed` differ to force an upload.
void CXPrimitive::CommitItems(int count, int& committed, std::uint32_t verticesPerItem, std::uint32_t indicesPerItem)
{
    if (count == 0)
        return;
    if (count != committed || !HasVertexBuffer()) {
        const std::size_t itemBytes = std::size_t(verticesPerItem) * m_stride;
        // The buffer is sized for the whole vertex array, so a growing count reuses it. When the
        // upload fails, `committed` stays as it was and the next commit tries again.
        if (UploadVertexRange(m_vertexData.data(), std::size_t(count) * itemBytes, m_vertexData.size()) == S_OK) {
            if (indicesPerItem != 0) {
                if (!HasIndexBuffer())
                    UploadIndexBuffer();
                m_indicesToDraw = std::uint32_t(count) * indicesPerItem;
            }
            m_verticesToDraw = std::uint32_t(count) * verticesPerItem;
            committed = count;
        }
    }
    Bind();
}

// Uploads both arrays in full, then limits the counts to the capacities so that a draw cannot run
// past the buffers.
void CXPrimitive::SetDrawCounts(std::uint32_t vertices, std::uint32_t indices)
{
    UploadVertexBuffer();
    UploadIndexBuffer();
    m_verticesToDraw = std::min(vertices, m_vertexCapacity);
    m_indicesToDraw = std::min(indices, m_indexCapacity);
}

// Only missing buffers are uploaded here; CPU data changed after the first upload needs an
// explicit one.
void CXPrimitive::Bind()
{
    platform::GpuDevice* gpu = GpuOf(GetDeviceRef());
    if (!gpu)
        return;
    if (!m_vertexBuffer)
        UploadVertexBuffer();
    if (!m_indexBuffer && !m_indexData.empty())
        UploadIndexBuffer();
    gpu->SetVertexBuffer(m_vertexBuffer, m_stride, 0);
    gpu->SetTopology(platform::GpuTopology(m_topology));
    // Without indices this sets handle 0, so the index buffer of the primitive bound before does
    // not stay in place.
    gpu->SetIndexBuffer(m_indexBuffer);
}

void CXPrimitive::Draw()
{
    platform::GpuDevice* gpu = GpuOf(GetDeviceRef());
    if (!gpu || !m_vertexBuffer)
        return;
    // An index buffer decides the kind of draw: with no indices to draw, nothing is drawn, and the
    // vertex count is not used instead.
    if (m_indexBuffer) {
        if (m_indicesToDraw)
            gpu->DrawIndexed(m_indicesToDraw, 0, 0);
    } else if (m_verticesToDraw) {
        gpu->Draw(m_verticesToDraw, 0);
    }
}

HRESULT CXPrimitive::LoadPackedMesh(CXDevice* device, const void* record, std::size_t size, std::uint32_t stride)
{
    const char* fault = ReadPackedMesh(device, record, size, stride);
    if (!fault)
        return S_OK;
    BootLog().Print("packed mesh refused: %s (%zu bytes)", fault, size);
    return E_FAIL;
}

// Works on local arrays until every check has passed, so each early return leaves the members as
// they were.
const char* CXPrimitive::ReadPackedMesh(CXDevice* device, const void* record, std::size_t size, std::uint32_t stride)
{
    // The record comes from model streams in downloaded part stores: every
    // count and index is checked against the bytes really there.
    if (!record || size < kPackedHeaderBytes)
        return "shorter than its header";
    const auto* bytes = static_cast<const std::uint8_t*>(record);
    const std::int32_t kind = std::int32_t(LoadLE32(bytes));
    const std::uint32_t bits = LoadLE32(bytes + 4);
    const std::int32_t vertexCount = std::int32_t(LoadLE32(bytes + 8));
    const std::int32_t indexCount = std::int32_t(LoadLE32(bytes + 12));
    if (vertexCount < 0 || indexCount < 0)
        return "negative count";
    const bool wide = kind == kPackedMeshKind32;
    const std::size_t vertexBytes = PackedVertexBytes(bits, wide);
    const std::size_t indexBytes = wide ? 4 : 2;
    const std::size_t available = size - kPackedHeaderBytes;
    // Vertices without packed attributes take no bytes, so nothing in the
    // record bounds their count: a few bytes could ask for the whole cap.
    if (vertexBytes == 0 && vertexCount > 0)
        return "vertices without attributes";
    // Dividing the space avoids a product that could overflow. A 116-byte record has 100 bytes
    // after the header: at 32 bytes a vertex 3 fit, and the 4 bytes left hold two 16-bit indices.
    if (vertexBytes != 0 && std::size_t(vertexCount) > available / vertexBytes)
        return "vertex count past the end";
    const std::size_t afterVertices = available - std::size_t(vertexCount) * vertexBytes;
    if (std::size_t(indexCount) > afterVertices / indexBytes)
        return "index count past the end";
    const OutputPlan plan = PlanFor(m_flags);
    // WriteVertex does not know the stride, so a wider plan would run into the next vertex and, at
    // the last one, past the array.
    if (vertexCount > 0 && plan.Bytes() > stride)
        return "vertex format wider than the stride";
    // The record size does not bound the output, because the stride is the caller's: small packed
    // vertices can grow into large ones.
    if (std::size_t(vertexCount) * stride > kMaxPackedVertexBytes)
        return "too many vertices";

    const std::uint8_t* p = bytes + kPackedHeaderBytes;
    std::vector<std::uint8_t> vertices(std::size_t(vertexCount) * stride, 0);
    for (std::int32_t i = 0; i < vertexCount; ++i) {
        PackedVertex v;
        p = ReadPackedVertex(p, bits, v);
        // The trailer is counted in vertexBytes but not read; without this step the next vertex
        // would start 16 bytes early.
        if (wide)
            p += kPackedTrailerBytes;
        WriteVertex(vertices.data() + std::size_t(i) * stride, plan, v);
    }
    std::vector<std::uint32_t> indices(static_cast<std::size_t>(indexCount));
    for (std::int32_t i = 0; i < indexCount; ++i, p += indexBytes) {
        const std::uint32_t index = wide ? LoadLE32(p) : LoadLE16(p);
        // The index must be below the count, so 3 vertices allow 0 to 2, and a record without
        // vertices can hold no index at all.
        if (index >= std::uint32_t(vertexCount))
            return "index past the vertices";
        indices[std::size_t(i)] = index;
    }

    AttachDevice(device);
    // A record that yields no vertex bytes keeps the present vertices and stride, while the index
    // array below is replaced in any case.
    if (!vertices.empty()) {
        m_vertexData = std::move(vertices);
        m_stride = stride;
        m_vertexCapacity = std::uint32_t(vertexCount);
        m_verticesToDraw = std::uint32_t(vertexCount);
    }
    m_indexData = std::move(indices);
    m_indexCapacity = std::uint32_t(indexCount);
    m_indexDataBytes = m_indexCapacity * 4u;
    m_indicesToDraw = m_indexCapacity;
    return nullptr;
}
