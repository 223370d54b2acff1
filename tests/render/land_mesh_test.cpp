// Land mesh blocks: which cells become quads, where their corners lie, their
// normals, layer coordinates and blend weights.
#include "render/land_mesh.h"

#include <cmath>
#include <vector>

#include "render_fixture.h"

namespace {

// A land grid with its four layers, every cell pattern 0 and weight 0.
struct LandGrid {
    int columns, rows;
    std::vector<float> heights;
    std::vector<std::uint8_t> patterns[kLandMeshLayers];
    std::vector<float> weights[kLandMeshLayers];

    LandGrid(int c, int r) : columns(c), rows(r), heights(std::size_t(c * r), 0.0f)
    {
        for (int l = 0; l < kLandMeshLayers; ++l) {
            patterns[l].assign(heights.size(), 0);
            weights[l].assign(heights.size(), 0.0f);
        }
    }
    std::size_t At(int c, int r) const { return std::size_t(r * columns + c); }
    void Build(CLANDMESH3D& mesh) const
    {
        LandMeshLayer layers[kLandMeshLayers];
        for (int l = 0; l < kLandMeshLayers; ++l)
            layers[l] = {patterns[l].data(), weights[l].data()};
        mesh.Build(heights.data(), columns, rows, layers);
    }
};

class LandMeshTest : public kzr_test::RenderTest {
protected:
    std::unique_ptr<CLANDMESH3D> Block(double x, double z)
    {
        auto mesh = std::make_unique<CLANDMESH3D>();
        EXPECT_EQ(mesh->Init(device.get(), x, z), S_OK);
        return mesh;
    }
};

TEST_F(LandMeshTest, BuffersAreMadeOnceForTheLargestBlockWithTheQuadPattern)
{
    auto mesh = Block(0, 0);
    EXPECT_EQ(mesh->GetStride(), 72u);
    EXPECT_EQ(mesh->GetVertexCapacity(), 400u);
    ASSERT_EQ(mesh->IndexData().size(), 600u);
    for (std::uint32_t q : {0u, 1u, 57u, 99u}) {
        const std::uint32_t expect[6] = {4 * q, 4 * q + 1, 4 * q + 2, 4 * q + 2, 4 * q + 1, 4 * q + 3};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(mesh->IndexData()[6 * q + i], expect[i]) << q;
    }
    EXPECT_EQ(mesh->GetVerticesToDraw(), 0u);
    EXPECT_EQ(mesh->GetVertexFormat(), std::vector<int>(kLandVertexFormat, kLandVertexFormat + 7));

    // Rebuilding rewrites the vertices in place.
    LandGrid grid(11, 11);
    grid.Build(*mesh);
    const std::uint8_t* before = mesh->VertexBytes().data();
    grid.heights[5] = 3.0f;
    grid.Build(*mesh);
    EXPECT_EQ(mesh->VertexBytes().data(), before);
    EXPECT_EQ(mesh->GetVertexCapacity(), 400u);
    EXPECT_EQ(mesh->GetVerticesToDraw(), 400u);
    EXPECT_EQ(mesh->GetIndicesToDraw(), 600u);
}

TEST_F(LandMeshTest, EdgeBlocksStopAtTheGridAndTheLastEdgeTakesTheLastSample)
{
    // A land of 250 x 250 mm: 13 x 13 samples, 2 x 2 blocks.
    LandGrid grid(13, 13);
    for (int r = 0; r < 13; ++r)
        for (int c = 0; c < 13; ++c)
            grid.heights[grid.At(c, r)] = float(c + 100 * r);
    const struct {
        double x, z;
        int quads;
    } blocks[] = {{0, 0, 100}, {200, 0, 30}, {0, 200, 30}, {200, 200, 9}};
    for (const auto& b : blocks) {
        auto mesh = Block(b.x, b.z);
        grid.Build(*mesh);
        EXPECT_EQ(mesh->GetQuadCount(), b.quads) << b.x << "," << b.z;
        EXPECT_EQ(mesh->GetVerticesToDraw(), std::uint32_t(4 * b.quads));
        EXPECT_EQ(mesh->GetIndicesToDraw(), std::uint32_t(6 * b.quads));
    }
    auto mesh = Block(200, 200);
    grid.Build(*mesh);
    // The first quad is cell (10, 10): corners at 0/20 mm, heights of the
    // samples around it.
    const LandMeshVertex* v = mesh->Vertices();
    const float corner[4][3] = {{0, 1010, 0}, {20, 1011, 0}, {0, 1110, 20}, {20, 1111, 20}};
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(v[k].position[i], corner[k][i]) << k << " " << i;
    // The last quad is cell (12, 12): its right and lower edges stay at the
    // last sample.
    const LandMeshVertex* last = v + 4 * 8;
    EXPECT_FLOAT_EQ(last[0].position[0], 40.0f);
    EXPECT_FLOAT_EQ(last[3].position[0], 60.0f);
    EXPECT_FLOAT_EQ(last[3].position[2], 60.0f);
    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(last[k].position[1], 1212.0f) << k;
}

TEST_F(LandMeshTest, HolesGetNoQuads)
{
    LandGrid grid(11, 11);
    std::fill(grid.patterns[0].begin(), grid.patterns[0].end(), std::uint8_t{0xFF});
    auto mesh = Block(0, 0);
    grid.Build(*mesh);
    EXPECT_EQ(mesh->GetQuadCount(), 0);
    EXPECT_EQ(mesh->GetVerticesToDraw(), 0u);
    EXPECT_EQ(mesh->GetIndicesToDraw(), 0u);
    // Bit 7 in layers 1-3 is a hard edge, not a hole.
    grid.patterns[0].assign(grid.patterns[0].size(), 0x80);
    grid.patterns[0][grid.At(3, 4)] = 0;
    grid.patterns[1].assign(grid.patterns[1].size(), 0x80);
    grid.Build(*mesh);
    ASSERT_EQ(mesh->GetQuadCount(), 1);
    EXPECT_FLOAT_EQ(mesh->Vertices()[0].position[0], 60.0f);
    EXPECT_FLOAT_EQ(mesh->Vertices()[0].position[2], 80.0f);
}

TEST_F(LandMeshTest, NormalsFollowTheSlope)
{
    LandGrid grid(5, 5);
    auto mesh = Block(0, 0);
    grid.Build(*mesh);
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(mesh->Vertices()[k].normal[1], 1.0f);
        EXPECT_FLOAT_EQ(mesh->Vertices()[k].normal[0], 0.0f);
    }
    // Rising 20 mm per cell to the right (+x): the normal leans to -x at
    // 45 degrees inside the grid.
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            grid.heights[grid.At(c, r)] = 20.0f * float(c);
    grid.Build(*mesh);
    const LandMeshVertex& inner = mesh->Vertices()[4 * (5 + 1) + 3]; // cell (1, 1), corner (2, 2)
    EXPECT_NEAR(inner.normal[0], -std::sqrt(0.5f), 1e-6);
    EXPECT_NEAR(inner.normal[1], std::sqrt(0.5f), 1e-6);
    EXPECT_NEAR(inner.normal[2], 0.0f, 1e-6);
}

TEST_F(LandMeshTest, LayerCoordinatesShowOneTilePerLayer)
{
    LandGrid grid(3, 3);
    for (int l = 0; l < kLandMeshLayers; ++l)
        grid.patterns[l][0] = std::uint8_t(l == 0 ? 6 : 0x86); // bit 7 is not part of the tile
    const struct {
        int division;
        bool adjust;
        float inset;
        float u0, u1, v0, v1;
    } cases[] = {
        {4, false, 0.0f, 0.5f, 0.75f, 0.25f, 0.5f},
        {4, true, 1.0f / 512.0f, 0.5f, 0.75f, 0.25f, 0.5f},
        {3, false, 0.0f, 0.5f, 0.75f, 0.25f, 0.5f}, // 3 is refused: division 4 stays
        {8, false, 0.0f, 0.75f, 0.875f, 0.0f, 0.125f},
        {2, false, 0.0f, 0.0f, 0.5f, 1.5f, 2.0f}, // pattern 6 lies beyond a 2 x 2 atlas
    };
    auto mesh = Block(0, 0);
    for (const auto& t : cases) {
        mesh->SetDivision(t.division);
        mesh->SetUVInset(t.adjust, 512, 512);
        grid.Build(*mesh);
        const LandMeshVertex* q = mesh->Vertices();
        for (int l = 0; l < kLandMeshLayers; ++l) {
            EXPECT_FLOAT_EQ(q[0].uv[l][0], t.u0 + t.inset) << t.division << " layer " << l;
            EXPECT_FLOAT_EQ(q[1].uv[l][0], t.u1 - t.inset) << t.division;
            EXPECT_FLOAT_EQ(q[0].uv[l][1], t.v0 + t.inset) << t.division;
            EXPECT_FLOAT_EQ(q[3].uv[l][1], t.v1 - t.inset) << t.division;
            EXPECT_FLOAT_EQ(q[2].uv[l][0], q[0].uv[l][0]);
            EXPECT_FLOAT_EQ(q[1].uv[l][1], q[0].uv[l][1]);
        }
    }
    EXPECT_EQ(mesh->GetShift(), 1);
    EXPECT_EQ(mesh->GetMask(), 1);
}

TEST_F(LandMeshTest, CornerWeightsAverageTheCellsMeetingThereUnlessTheEdgeIsHard)
{
    // Cell (1, 1) of a 4 x 4 grid has weight 1 in every layer, the rest 0.
    LandGrid grid(4, 4);
    for (int l = 1; l < kLandMeshLayers; ++l)
        grid.weights[l][grid.At(1, 1)] = 1.0f;
    grid.patterns[2][grid.At(1, 1)] = 0x80; // layer 2: hard edge
    // Layer 3: the neighbour to the right is hard-edged, so it counts as the
    // cell's own weight at the corners it shares.
    grid.patterns[3][grid.At(2, 1)] = 0x80;
    auto mesh = Block(0, 0);
    grid.Build(*mesh);
    const LandMeshVertex* cell = mesh->Vertices() + 4 * (4 + 1);
    const float expect[4][3] = {{0.25f, 1.0f, 0.25f}, {0.25f, 1.0f, 0.5f}, {0.25f, 1.0f, 0.25f}, {0.25f, 1.0f, 0.5f}};
    for (int k = 0; k < 4; ++k) {
        for (int l = 0; l < 3; ++l)
            EXPECT_FLOAT_EQ(cell[k].colour[l], expect[k][l]) << "corner " << k << " layer " << l + 1;
        EXPECT_FLOAT_EQ(cell[k].colour[3], 1.0f);
    }
    // The cell to the lower right shares only its corner 0 with cell (1, 1).
    const LandMeshVertex* diagonal = mesh->Vertices() + 4 * (2 * 4 + 2);
    EXPECT_FLOAT_EQ(diagonal[0].colour[0], 0.25f);
    EXPECT_FLOAT_EQ(diagonal[1].colour[0], 0.0f);
}

} // namespace
