// Land mesh blocks: positions, normals, layer coordinates and blend weights.
#include "render/land_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/vertex_format.h"

// The order has to follow the members of LandMeshVertex: 12 + 12 + 16 + 4 x 8 = 72 bytes.
const int kLandVertexFormat[7] = {VC_POSITION3, VC_NORMAL,   VC_COLOUR,  VC_TEXCOORD,
                                  VC_TEXCOORD,  VC_TEXCOORD, VC_TEXCOORD};

namespace {

// A view of the caller's height array, row by row, valid only during Build. Coordinates outside
// the grid are pulled to the nearest edge cell, which needs at least one column and one row; Build
// checks that first.
struct Grid {
    const float* heights;
    int columns, rows;

    float At(int c, int r) const
    {
        c = std::clamp(c, 0, columns - 1);
        r = std::clamp(r, 0, rows - 1);
        return heights[std::size_t(r) * std::size_t(columns) + std::size_t(c)];
    }
    std::size_t Index(int c, int r) const
    {
        c = std::clamp(c, 0, columns - 1);
        r = std::clamp(r, 0, rows - 1);
        return std::size_t(r) * std::size_t(columns) + std::size_t(c);
    }
};

// A zero vector stays zero instead of being divided by its length.
void Normalize(float v[3])
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0.0f) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    } else {
        v[0] = v[1] = v[2] = 0.0f;
    }
}

// The normal at grid point (c, r) from the differences to its four
// neighbours (0 where a neighbour is outside the grid).
void GridNormal(const Grid& grid, int c, int r, float out[3])
{
    // Build also asks for the points one past the last cell; they take the normal of the edge
    // point.
    c = std::clamp(c, 0, grid.columns - 1);
    r = std::clamp(r, 0, grid.rows - 1);
    const float h = grid.At(c, r);
    const float dl = c > 0 ? grid.At(c - 1, r) - h : 0.0f;
    const float du = r > 0 ? grid.At(c, r - 1) - h : 0.0f;
    const float dr = c + 1 < grid.columns ? grid.At(c + 1, r) - h : 0.0f;
    const float dd = r + 1 < grid.rows ? grid.At(c, r + 1) - h : 0.0f;
    // a is the cross product of the edges to the upper and left neighbours, b that of the lower
    // and right ones. The 400 is kLandMeshCell squared, so both must change together. Land rising
    // 20 per cell along x has dl = -20 and dr = 20, so a and b are both (-400, 400, 0) and the
    // normal is about (-0.707, 0.707, 0).
    float a[3] = {kLandMeshCell * dl, 400.0f, kLandMeshCell * du};
    float b[3] = {-kLandMeshCell * dr, 400.0f, -kLandMeshCell * dd};
    Normalize(a);
    Normalize(b);
    out[0] = a[0] + b[0];
    out[1] = a[1] + b[1];
    out[2] = a[2] + b[2];
    Normalize(out);
}

std::uint8_t PatternAt(const LandMeshLayer& layer, std::size_t index)
{
    return layer.patterns ? layer.patterns[index] : 0;
}

float WeightAt(const LandMeshLayer& layer, std::size_t index)
{
    return layer.weights ? layer.weights[index] : 0.0f;
}

// The weight of a layer at corner k of cell (c, r): the cell's own weight
// on a hard edge, else the average of the four cells meeting there.
float CornerWeight(const Grid& grid, const LandMeshLayer& layer, int c, int r, int k)
{
    const std::size_t self = grid.Index(c, r);
    const float w = WeightAt(layer, self);
    if (PatternAt(layer, self) & kLandMeshFlag)
        return w;
    // Bit 0 of k picks the x side and bit 1 the z side; corner 1 looks at the cells to the right,
    // above, and diagonally between them.
    const int dc = (k & 1) ? 1 : -1;
    const int dr = (k >> 1) ? 1 : -1;
    const std::size_t cells[3] = {grid.Index(c + dc, r + dr), grid.Index(c + dc, r), grid.Index(c, r + dr)};
    float sum = w;
    // A flagged neighbour counts with this cell's own weight, so it does not pull the blend. With
    // w = 1, one flagged neighbour and two of weight 0, the corner gets (1 + 1 + 0 + 0) / 4 = 0.5.
    // Neighbours beyond the grid repeat the edge cells.
    for (std::size_t cell : cells)
        sum += (PatternAt(layer, cell) & kLandMeshFlag) ? w : WeightAt(layer, cell);
    return sum * 0.25f;
}

} // namespace

CLANDMESH3D::~CLANDMESH3D() = default;

// Must succeed before Build, which writes into the vertex storage made here. The draw counts stay
// 0 until then, so a new block draws nothing.
HRESULT CLANDMESH3D::Init(CXDevice* device, double originX, double originZ)
{
    m_quadCount = 0;
    m_originX = originX;
    m_originZ = originZ;
    SetVertexFormat(kLandVertexFormat, 7);
    SetTopology(kTopologyTriangleList);
    HRESULT result = CreateVertexData(device, sizeof(LandMeshVertex), kVertexCount, nullptr);
    if (result != S_OK)
        return result;
    result = CreateIndexData(device, kIndexCount, nullptr);
    if (result != S_OK)
        return result;
    BuildQuadIndices(true);
    SetDrawCounts(0, 0);
    return S_OK;
}

void CLANDMESH3D::SetDivision(int division)
{
    int shift;
    // Shift and mask split a pattern number into tile row and column. With division 4 they are 2
    // and 3, so pattern 6 is column 2, row 1. Division 1 shares the values of 2. A change shows
    // only after the next Build.
    switch (division) {
    case 1:
    case 2:
        shift = 1;
        break;
    case 4:
        shift = 2;
        break;
    case 8:
        shift = 3;
        break;
    case 16:
        shift = 4;
        break;
    default:
        return;
    }
    m_division = division;
    m_lastPattern = division * division - 1;
    m_shift = shift;
    m_mask = (1 << shift) - 1;
}

void CLANDMESH3D::SetUVInset(bool adjust, int textureWidth, int textureHeight)
{
    // One texel in texture units, such as 1/256 for a width of 256. A size of 0 or less gives no
    // inset.
    m_insetU = adjust && textureWidth > 0 ? 1.0f / float(textureWidth) : 0.0f;
    m_insetV = adjust && textureHeight > 0 ? 1.0f / float(textureHeight) : 0.0f;
}

void CLANDMESH3D::Build(const float* heights, int columns, int rows, const LandMeshLayer layers[kLandMeshLayers])
{
    // Reset first, so that every early return leaves an empty block.
    m_quadCount = 0;
    if (!heights || columns <= 0 || rows <= 0 || m_vertexData.size() < kVertexCount * sizeof(LandMeshVertex)) {
        SetDrawCounts(0, 0);
        return;
    }
    const Grid grid{heights, columns, rows};
    // First cell of the block: an origin of 200 gives 10, and the block then covers cells 10 to
    // 19, or fewer where the grid ends.
    const int c0 = int(std::trunc(m_originX / kLandMeshCell));
    const int r0 = int(std::trunc(m_originZ / kLandMeshCell));
    const int c1 = std::min(c0 + kLandMeshSide - 1, columns - 1);
    const int r1 = std::min(r0 + kLandMeshSide - 1, rows - 1);
    const int cFirst = std::max(c0, 0), rFirst = std::max(r0, 0);
    if (cFirst > c1 || rFirst > r1) {
        SetDrawCounts(0, 0);
        return;
    }
    // A grid point is a corner of up to four quads: its normal is worked
    // out once per build, on the stack.
    float normals[kLandMeshSide + 1][kLandMeshSide + 1][3];
    for (int pr = 0; pr <= r1 - rFirst + 1; ++pr)
        for (int pc = 0; pc <= c1 - cFirst + 1; ++pc)
            GridNormal(grid, cFirst + pc, rFirst + pr, normals[pr][pc]);
    // The division is a power of two: multiplying by its inverse is exact.
    const float tile = 1.0f / float(m_division);
    // Indexed by the corner's side: the inset is added at the near edge of a tile and subtracted
    // at the far edge.
    const float insetU[2] = {m_insetU, -m_insetU}, insetV[2] = {m_insetV, -m_insetV};
    auto* out = reinterpret_cast<LandMeshVertex*>(m_vertexData.data());
    for (int r = rFirst; r <= r1; ++r) {
        const int r2 = std::min(r + 1, rows - 1);
        for (int c = cFirst; c <= c1; ++c) {
            const std::size_t cell = grid.Index(c, r);
            // In layer 0 the flag means no quad at all, while in layers 1 to 3 it marks a hard
            // edge. Skipped cells leave no gap, because quads are stored by m_quadCount and not by
            // cell position.
            if (PatternAt(layers[0], cell) & kLandMeshFlag)
                continue;
            const int c2 = std::min(c + 1, columns - 1);
            // Measured from c0 and r0, not from the first cell drawn, so a block that starts
            // outside the grid keeps its quads in place.
            const float x = kLandMeshCell * float(c - c0), z = kLandMeshCell * float(r - r0);
            // Same corner order as k below: bit 0 steps in x, bit 1 in z. Beyond the last column
            // or row the height repeats, so the land ends level there.
            const float heights4[4] = {grid.At(c, r), grid.At(c2, r), grid.At(c, r2), grid.At(c2, r2)};
            float tileU[kLandMeshLayers], tileV[kLandMeshLayers];
            for (int layer = 0; layer < kLandMeshLayers; ++layer) {
                const int p = PatternAt(layers[layer], cell) & 0x7F;
                tileU[layer] = float(p & m_mask);
                tileV[layer] = float(p >> m_shift);
            }
            LandMeshVertex* quad = out + 4 * m_quadCount;
            for (int k = 0; k < 4; ++k) {
                LandMeshVertex& v = quad[k];
                const int kx = k & 1, kz = k >> 1;
                v.position[0] = x + kLandMeshCell * float(kx);
                v.position[1] = heights4[k];
                v.position[2] = z + kLandMeshCell * float(kz);
                const float* n = normals[r - rFirst + kz][c - cFirst + kx];
                v.normal[0] = n[0];
                v.normal[1] = n[1];
                v.normal[2] = n[2];
                for (int layer = 0; layer < kLandMeshLayers; ++layer) {
                    // For tile column 2 of 4, u runs from (0 + 2) / 4 = 0.5 to (1 + 2) / 4 = 0.75,
                    // before the inset.
                    v.uv[layer][0] = (float(kx) + tileU[layer]) * tile + insetU[kx];
                    v.uv[layer][1] = (float(kz) + tileV[layer]) * tile + insetV[kz];
                }
                // Layer 0 is left out because it has no weight in the vertex; layer 1 goes to
                // colour[0].
                for (int layer = 1; layer < kLandMeshLayers; ++layer)
                    v.colour[layer - 1] = CornerWeight(grid, layers[layer], c, r, k);
                v.colour[3] = 1.0f;
            }
            ++m_quadCount;
        }
    }
    // The quad indices were sent once by Init and never change: a rebuild
    // sends the vertices only.
    UploadVertexBuffer();
    // Four vertices and six indices per quad: 37 quads draw 148 and 222.
    m_verticesToDraw = std::min(std::uint32_t(4 * m_quadCount), m_vertexCapacity);
    m_indicesToDraw = std::min(std::uint32_t(6 * m_quadCount), m_indexCapacity);
}
