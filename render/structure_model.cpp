// Structure models: building from packed blobs, reshaping and merging.
//
// Index
//   [SECTION] CPRMStructure
//   [SECTION] CPRMStructureEX
#include "render/structure_model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "render/vertex_format.h"

namespace {

// Reshapes and merges meshes of 32-byte vertices on the CPU, then brings their GPU copies in line.
// The reshaping methods of CPRMStructure edit the vertex array in place, leave a mesh of another
// stride alone, and finish through RebuildBuffers. CPRMStructureEX gathers transform parts through
// setters that mark it dirty; UpdateMatrices turns them into a point matrix and a normal matrix,
// and AppendVertices sends each source vertex through both. The transform is applied while
// appending, so it must be set before a merge, and a later change does not move vertices already
// taken in.
constexpr int kStructureFormat[] = {VC_POSITION3, VC_NORMAL, VC_TEXCOORD};
constexpr float kPi = 3.14159265358979323846f;

Vec3f Normalised(const Vec3f& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length == 0.0f)
        return {};
    return {v.x / length, v.y / length, v.z / length};
}

Vec3f BezierXZ(const Vec3f& p0, const Vec3f& p1, const Vec3f& p2, const Vec3f& p3, float t)
{
    return {CubicBezierf(p0.x, p1.x, p2.x, p3.x, t), 0.0f, CubicBezierf(p0.z, p1.z, p2.z, p3.z, t)};
}

} // namespace

// [SECTION] CPRMStructure

CPRMStructure::CPRMStructure()
{
    SetVertexFormat(kStructureFormat, 3);
}

CPRMStructure::CPRMStructure(const CXPrimitive& other) : CXPrimitive(other)
{
    SetVertexFormat(kStructureFormat, 3);
}

HRESULT CPRMStructure::Build(CXDevice* device, const void* data, std::size_t size)
{
    SetVertexFormat(kStructureFormat, 3);
    return LoadPackedMesh(device, data, size, sizeof(StructureVertex));
}

// Renews only the buffers that already exist, so a model that lives on the CPU alone can be
// reshaped without creating any.
void CPRMStructure::RebuildBuffers()
{
    if (m_vertexBuffer)
        UploadVertexBuffer();
    if (m_indexBuffer)
        UploadIndexBuffer();
}

// Raises each vertex in proportion to its angle about the centre, measured from the negative z
// direction. With 90 degrees and a height of 2, a vertex straight along negative z rises by 0 and
// one straight along x by 2. The angle runs from 0 to 180 degrees and is the same on both sides of
// the centre in x.
void CPRMStructure::Spiral(float centreX, float centreZ, float totalDegrees, float height)
{
    // A spiral of no angle has no rise per angle: leave the model flat
    // instead of dividing by zero.
    const float total = totalDegrees * kPi / 180.0f;
    if (total == 0.0f || m_stride != sizeof(StructureVertex))
        return;
    StructureVertex* v = Vertices();
    for (std::uint32_t i = 0; i < m_vertexCapacity; ++i) {
        const Vec3f d = Normalised({v[i].x - centreX, centreZ - v[i].z, 0.0f});
        // Rounding can push the component slightly past 1, where acos would return NaN.
        const float a = std::acos(std::clamp(d.y, -1.0f, 1.0f));
        v[i].y += a / total * height;
    }
    RebuildBuffers();
}

// The rise is linear and not clamped: with x0 0, length 20 and height 1, a vertex at x 5 rises by
// 0.25 and one at x 30 by 1.5.
void CPRMStructure::Slope(float x0, float length, float height)
{
    if (length == 0.0f || m_stride != sizeof(StructureVertex))
        return;
    StructureVertex* v = Vertices();
    for (std::uint32_t i = 0; i < m_vertexCapacity; ++i)
        v[i].y += (v[i].x - x0) / length * height;
    RebuildBuffers();
}

void CPRMStructure::SlopeFromZero(float height, float length)
{
    Slope(0.0f, length, height);
}

// Samples the curve in the xz plane, then places each vertex by its x along the samples and its z
// across them. Heights and the y of the normals stay as they are.
HRESULT CPRMStructure::Bend(const Vec3f ends[2], const Vec3f controls[2], int samples, float length)
{
    // Fewer than two samples leave no piece to follow (and would divide by
    // zero), as would a model of no length.
    if (samples < 2 || !(length > 0.0f) || m_stride != sizeof(StructureVertex))
        return E_FAIL;
    const std::size_t n = std::size_t(samples);
    std::vector<Vec3f> points(n), tangents(n), sides(n);
    for (std::size_t i = 0; i < n; ++i)
        points[i] = BezierXZ(ends[0], controls[0], controls[1], ends[1], float(i) / float(n - 1));
    // The end tangents come from the control points, so the model leaves and arrives in the exact
    // curve direction; inner ones span the two neighbouring samples.
    for (std::size_t i = 0; i < n; ++i) {
        Vec3f t;
        if (i == 0)
            t = controls[0] - ends[0];
        else if (i == n - 1)
            t = ends[1] - controls[1];
        else
            t = points[i + 1] - points[i - 1];
        t.y = 0.0f;
        tangents[i] = Normalised(t);
        sides[i] = {tangents[i].z, 0.0f, -tangents[i].x};
    }
    const float d = length / float(n - 1);
    StructureVertex* v = Vertices();
    for (std::uint32_t i = 0; i < m_vertexCapacity; ++i) {
        const float fx = v[i].x / d;
        std::size_t f = 0;
        // Negative x stays on the first piece, and x past the length stays on the last, so
        // overhanging vertices continue in a straight line. The limit n - 2 keeps f + 1 a valid
        // sample.
        if (fx > 0.0f)
            f = std::min(std::size_t(fx), n - 2);
        const std::size_t g = std::min(n - 1, f + 1);
        // w is the share of sample f and u that of sample g. With length 10 and 5 samples d is
        // 2.5, so x 6 gives f 2, w 0.6 and u 0.4.
        const float w = 1.0f - (v[i].x - float(f) * d) / d;
        const float u = 1.0f - w;
        const Vec3f& pf = points[f];
        const Vec3f& pg = points[g];
        const float sx = w * sides[f].x + u * sides[g].x;
        const float sz = w * sides[f].z + u * sides[g].z;
        // Both new coordinates need the old z, so it is saved before v[i].z is overwritten; nx and
        // nz are saved below for the same reason.
        const float z = v[i].z;
        v[i].x = pf.x + u * (pg.x - pf.x) - z * sx;
        v[i].z = pf.z + u * (pg.z - pf.z) - z * sz;
        const float nx = v[i].nx, nz = v[i].nz;
        v[i].nx = (w * tangents[f].x + u * tangents[g].x) * nx - nz * sx;
        v[i].nz = (w * tangents[f].z + u * tangents[g].z) * nx - nz * sz;
    }
    RebuildBuffers();
    return S_OK;
}

void CPRMStructure::FlipTexCoords()
{
    if (m_stride != sizeof(StructureVertex))
        return;
    StructureVertex* v = Vertices();
    for (std::uint32_t i = 0; i < m_vertexCapacity; ++i) {
        v[i].u = 1.0f - v[i].u;
        v[i].v = 1.0f - v[i].v;
    }
    RebuildBuffers();
}

// [SECTION] CPRMStructureEX

void CPRMStructureEX::Setup(int kind, const Vec3d& origin)
{
    m_kind = kind;
    m_origin = origin;
    SetVertexFormat(kStructureFormat, 3);
}

void CPRMStructureEX::SetPosition(const Vec3d& point)
{
    // Subtracts in double before narrowing: 10000000.25 against an origin of 10000000 gives 0.25,
    // while a float of that size could not hold the fraction.
    m_position = {float(point.x - m_origin.x), float(point.y - m_origin.y), float(point.z - m_origin.z)};
    m_flags |= kPosition;
    m_dirty = 1;
}

void CPRMStructureEX::SetScale(const Vec3f& scale)
{
    m_scale = scale;
    m_flags |= kScale;
    m_dirty = 1;
}

void CPRMStructureEX::SetRotationY(float angle)
{
    m_angles[1] = angle;
    m_flags |= kRotationY;
    m_dirty = 1;
}

void CPRMStructureEX::SetRotationZ(float angle)
{
    m_angles[2] = angle;
    m_flags |= kRotationZ;
    m_dirty = 1;
}

void CPRMStructureEX::SetStretch(float length, float xGain, float zGain)
{
    m_stretch[0] = length;
    m_stretch[1] = xGain;
    m_stretch[2] = 0.0f;
    m_stretch[3] = zGain;
    m_flags |= kStretch;
    m_dirty = 1;
}

// Clears only the flags, so the stored values remain and the matrices return to identity at the
// next update.
void CPRMStructureEX::ResetTransform()
{
    m_flags = 0;
    m_dirty = 1;
}

// The factors are multiplied in a fixed order: base rotation, offset, scale, shear, rotations
// about z, x and y, then position. Code that writes the public fields directly must also set the
// matching flag and m_dirty, or the old matrices stay in use.
void CPRMStructureEX::UpdateMatrices()
{
    if (!m_dirty)
        return;
    m_dirty = 0;
    Matrix4f n = MatrixIdentityf();
    Matrix4f m = MatrixIdentityf();
    if (m_flags & kBaseRotation)
        n = m = MatrixRotationZf(m_baseAngle);
    if (m_flags & kOffset)
        m = MatrixMultiplyf(m, MatrixTranslationf(m_offset));
    if (m_flags & kScale)
        m = MatrixMultiplyf(m, MatrixScalingf(m_scale));
    if (m_flags & kShear)
        m = MatrixMultiplyf(m, MatrixSkewf(m_shear[0], m_shear[1]));
    const std::pair<int, Matrix4f> rotations[] = {{kRotationZ, MatrixRotationZf(m_angles[2])},
                                                  {kRotationX, MatrixRotationXf(m_angles[0])},
                                                  {kRotationY, MatrixRotationYf(m_angles[1])}};
    // Only rotations enter the normal matrix; offset, scale, shear and position are left out of
    // it.
    for (const auto& [flag, r] : rotations) {
        if (m_flags & flag) {
            n = MatrixMultiplyf(n, r);
            m = MatrixMultiplyf(m, r);
        }
    }
    if (m_flags & kPosition)
        m = MatrixMultiplyf(m, MatrixTranslationf(m_position));
    m_normalMatrix = n;
    m_pointMatrix = m;
}

HRESULT CPRMStructureEX::Merge(const CPRMStructure& source)
{
    const HRESULT result = AppendVertices(source);
    if (result != S_OK)
        return result;
    // A block without a device takes over the source's; with none on either side the merge stays
    // on the CPU.
    if (source.GetDeviceRef() && !GetDeviceRef())
        AttachDevice(source.GetDeviceRef());
    if (GetDeviceRef()) {
        UploadVertexBuffer();
        UploadIndexBuffer();
    }
    return S_OK;
}

HRESULT CPRMStructureEX::AppendMesh(const CPRMStructure& source)
{
    const HRESULT result = AppendVertices(source);
    if (result != S_OK)
        return result;
    if (source.GetDeviceRef() && !GetDeviceRef())
        AttachDevice(source.GetDeviceRef());
    ReleaseBuffers();
    return S_OK;
}

HRESULT CPRMStructureEX::AppendVertices(const CPRMStructure& source)
{
    if (source.GetStride() != sizeof(StructureVertex) || (m_vertexCapacity != 0 && m_stride != sizeof(StructureVertex)))
        return E_FAIL;
    // Summed in 64 bits, because a 32-bit sum could wrap to a small number and pass the check.
    const std::uint64_t total = std::uint64_t(m_vertexCapacity) + source.GetVertexCount();
    if (total > std::numeric_limits<std::uint32_t>::max())
        return E_FAIL;
    UpdateMatrices();
    // The vertex count before appending is what the new indices are shifted by: with 100 vertices
    // present, source index 3 becomes 103.
    const std::uint32_t base = m_vertexCapacity;
    const float g = m_stretch[0];
    m_vertexData.resize(std::size_t(total) * sizeof(StructureVertex));
    // Taken after the resize, which may move the array.
    auto* out = reinterpret_cast<StructureVertex*>(m_vertexData.data()) + base;
    const StructureVertex* in = source.Vertices();
    for (std::uint32_t i = 0; i < source.GetVertexCount(); ++i) {
        StructureVertex v = in[i];
        // The stretch applies whenever its length is set, whatever the
        // flags (a reset transform keeps it).
        if (g != 0.0f) {
            // The z gain works on the already stretched x. With length 10, x gain 1 and z gain
            // 0.5, x 5 becomes 5.5 and z grows by 0.275.
            const float x = v.x + v.x / g * m_stretch[1];
            v.y = v.y + x / g * m_stretch[2];
            v.z = v.z + x / g * m_stretch[3];
            v.x = x;
        }
        const Vec4f p = TransformPointf({v.x, v.y, v.z}, m_pointMatrix);
        const float pw = p.w != 0.0f ? p.w : 1.0f;
        const Vec4f nn = TransformPointf({v.nx, v.ny, v.nz}, m_normalMatrix);
        const float nw = nn.w != 0.0f ? nn.w : 1.0f;
        out[i] = {p.x / pw, p.y / pw, p.z / pw, nn.x / nw, nn.y / nw, nn.z / nw, v.u, v.v};
    }
    // No exact reserve here: appending many meshes relies on the vector's
    // own growth, or every append would copy all indices so far.
    for (std::uint32_t index : source.IndexData())
        m_indexData.push_back(index + base);

    m_stride = sizeof(StructureVertex);
    m_vertexCapacity = m_verticesToDraw = std::uint32_t(total);
    m_indexCapacity = m_indicesToDraw = std::uint32_t(m_indexData.size());
    m_indexDataBytes = m_indexCapacity * 4u;
    return S_OK;
}
