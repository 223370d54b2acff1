/*
 * Exercises CXPrimitive as a holder of vertex and index data: creation, quad index generation,
 * copying, loading of packed mesh records and indexed drawing. Apart from the closing draw test,
 * the cases pass a null device and read the stored bytes and indices back from memory. The mesh
 * tests assemble a record with PackedMeshWriter, describe the destination vertex through
 * SetVertexFormat and then load with a stride, so the format has to be set before the load. The
 * draw test uses the headless device and judges the result by single pixels.
 */
#include "render/primitive.h"

#include <cstring>

#include "render_fixture.h"

using kzr_test::LineVertex;
using kzr_test::RenderTest;
using kzr_test::Rgba;

namespace {

// Builds packed mesh records byte by byte.
class PackedMeshWriter {
public:
    // Writes the 16-byte header as four words: kind at offset 0, attribute bits at 4, vertex count
    // at 8 and index count at 12. The counts are not tied to what is appended later, so the caller
    // must put matching data, or mismatched data on purpose as the refusal test does by patching
    // these offsets.
    PackedMeshWriter(int kind, std::uint32_t bits, int vertices, int indices)
    {
        Put32(std::uint32_t(kind));
        Put32(bits);
        Put32(std::uint32_t(vertices));
        Put32(std::uint32_t(indices));
    }
    void Put32(std::uint32_t v)
    {
        // Low byte first whatever the host order is, so 0x0FFFFFFF becomes FF FF FF 0F.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(std::uint8_t(v >> (8 * i)));
    }
    void Put16(std::uint16_t v)
    {
        bytes.push_back(std::uint8_t(v));
        bytes.push_back(std::uint8_t(v >> 8));
    }
    void PutFloat(float f)
    {
        std::uint32_t v;
        // Takes the bit pattern by memcpy, since reading a float through an integer pointer would
        // break the aliasing rules.
        std::memcpy(&v, &f, 4);
        Put32(v);
    }
    void PutFloats(std::initializer_list<float> values)
    {
        for (float f : values)
            PutFloat(f);
    }
    void PutBytes(std::initializer_list<std::uint8_t> values) { bytes.insert(bytes.end(), values); }
    std::vector<std::uint8_t> bytes;
};

// Reads from byte vertex * stride onwards and checks no bounds. The count may cover a whole vertex
// but must stay within the stored bytes.
std::vector<float> FloatsOf(const CXPrimitive& p, std::size_t vertex, std::size_t count)
{
    std::vector<float> out(count);
    std::memcpy(out.data(), p.VertexBytes().data() + vertex * p.GetStride(), count * 4);
    return out;
}

TEST(Primitive, IndexDataOfCountZeroFailsAndLeavesNone)
{
    CXPrimitive p;
    const std::uint32_t indices[] = {0, 1, 2};
    ASSERT_EQ(p.CreateIndexData(nullptr, 3, indices), S_OK);
    // A count of zero is a failure that also drops the three indices stored just before; it does
    // not keep the old ones.
    EXPECT_EQ(p.CreateIndexData(nullptr, 0, indices), E_FAIL);
    EXPECT_FALSE(p.HasIndexData());
    EXPECT_EQ(p.CreateVertexData(nullptr, 0, 4, nullptr), E_FAIL);
    // Without source data the call reserves room for four vertices but leaves the draw count at
    // zero, so nothing would be drawn from unfilled memory.
    EXPECT_EQ(p.CreateVertexData(nullptr, 28, 4, nullptr), S_OK);
    EXPECT_EQ(p.GetVerticesToDraw(), 0u);
}

TEST(Primitive, QuadIndicesInBothOrders)
{
    struct Case {
        bool order;
        // Each quad has four vertices and six indices, the second quad adding 4 to those of the
        // first. False reverses each triangle's winding: 0, 1, 2 becomes 2, 1, 0, and 2, 1, 3
        // becomes 3, 1, 2.
        std::vector<std::uint32_t> expected;
    } cases[] = {
        {true, {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7}},
        {false, {2, 1, 0, 3, 1, 2, 6, 5, 4, 7, 5, 6}},
    };
    for (const Case& c : cases) {
        CXPrimitive p;
        ASSERT_EQ(p.CreateVertexData(nullptr, 36, 8, nullptr), S_OK);
        ASSERT_EQ(p.CreateIndexData(nullptr, 12, nullptr), S_OK);
        p.BuildQuadIndices(c.order);
        EXPECT_EQ(p.IndexData(), c.expected);
    }
}

TEST(Primitive, CopyCarriesDataButNoBuffers)
{
    CXPrimitive p;
    p.SetTopology(kTopologyLineList);
    // The flags follow the member order of LineVertex: 0x1 is a three-float position and 0x20 a
    // four-float colour, 12 + 16 = 28 bytes.
    const int flags[] = {0x1, 0x20};
    p.SetVertexFormat(flags, 2);
    const LineVertex v[2] = {{1, 2, 3, 1, 0, 0, 1}, {4, 5, 6, 0, 1, 0, 1}};
    ASSERT_EQ(p.CreateVertexData(nullptr, sizeof(LineVertex), 2, v), S_OK);
    const CXPrimitive copy(p);
    EXPECT_EQ(copy.VertexBytes(), p.VertexBytes());
    EXPECT_EQ(copy.GetTopology(), kTopologyLineList);
    EXPECT_EQ(copy.GetVertexFormat(), p.GetVertexFormat());
    EXPECT_EQ(copy.GetVerticesToDraw(), 2u);
    EXPECT_FALSE(copy.HasIndexData());
    EXPECT_FALSE(copy.HasVertexBuffer());
}

TEST(PackedMesh, ReadsPresentPartsIntoTheLayout)
{
    // Position, normal, colour 1 and texture coordinate 1, 16-bit indices.
    PackedMeshWriter w(0, 0x2 | 0x10 | 0x40 | 0x100, 3, 3);
    for (int i = 0; i < 3; ++i) {
        w.PutFloats({float(i), 2.0f, 3.0f});
        w.PutFloats({0.0f, 0.0f, 1.0f});
        // The colour is stored as bytes and loaded as floats, 51 giving 51 / 255 = 0.2. The fourth
        // byte is not taken as alpha: 7 goes in and 1 comes out.
        w.PutBytes({255, 0, 51, 7});
        w.PutFloats({0.25f, 0.25f});
    }
    w.Put16(0);
    w.Put16(2);
    w.Put16(1);
    CXPrimitive p;
    // Position, normal, colour and texture coordinate take 3 + 3 + 4 + 2 = 12 floats, which is the
    // stride of 48 passed below. The packed vertex is smaller, 36 bytes, because its colour takes
    // four.
    const int flags[] = {0x1, 0x1000, 0x20, 0x100};
    p.SetVertexFormat(flags, 4);
    ASSERT_EQ(p.LoadPackedMesh(nullptr, w.bytes.data(), w.bytes.size(), 48), S_OK);
    EXPECT_EQ(p.GetVerticesToDraw(), 3u);
    EXPECT_EQ(p.IndexData(), (std::vector<std::uint32_t>{0, 2, 1}));
    // Vertex 1 shows the conversions: z of the position and of the normal change sign, and v
    // becomes 1 - v, so 0.25 turns into 0.75. The index order 0, 2, 1 is kept as stored.
    const auto v = FloatsOf(p, 1, 12);
    const std::vector<float> expected = {1, 2, -3, 0, 0, -1, 1, 0, 0.2f, 1, 0.25f, 0.75f};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_FLOAT_EQ(v[i], expected[i]) << i;
}

TEST(PackedMesh, AbsentPartsAreWhiteAndZeroAndRepeatedFlagsTakeSecondParts)
{
    struct Case {
        // Repeating a flag asks for the next part of the same sort. Flag 0x2 is a position of four
        // floats with 1 in the last, so with two colours it fills 4 + 4 + 4 floats, or 48 bytes.
        std::vector<int> flags;
        std::uint32_t stride;
        std::vector<float> expected; // the first vertex
    } cases[] = {
        // One texture coordinate flag: only the first is written.
        {{0x1, 0x100}, 20, {1, 1, -1, 0.5f, 0.5f}},
        // Two: both, the second v flipped too.
        {{0x1, 0x100, 0x100}, 28, {1, 1, -1, 0.5f, 0.5f, 0.25f, 0.0f}},
        // Colours absent from the record come out white; two colour flags
        // take colour 2 as well.
        {{0x2, 0x20, 0x20}, 48, {1, 1, -1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        // Three normal flags: normal then vectors A and B (absent: zero).
        {{0x1, 0x1000, 0x1000, 0x1000}, 48, {1, 1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The same record serves each layout: one vertex with a position and two texture
        // coordinates, and no indices. Whatever else a layout asks for must come from the loader's
        // defaults.
        PackedMeshWriter w(0, 0x2 | 0x100 | 0x200, 1, 0);
        w.PutFloats({1, 1, 1});
        w.PutFloats({0.5f, 0.5f});
        w.PutFloats({0.25f, 1.0f});
        CXPrimitive p;
        p.SetVertexFormat(c.flags.data(), int(c.flags.size()));
        ASSERT_EQ(p.LoadPackedMesh(nullptr, w.bytes.data(), w.bytes.size(), c.stride), S_OK);
        const auto v = FloatsOf(p, 0, c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_FLOAT_EQ(v[i], c.expected[i]) << "layout " << c.flags.size() << " float " << i;
        // An index count of zero is a valid record; the load succeeds and leaves no index data.
        EXPECT_FALSE(p.HasIndexData());
    }
}

TEST(PackedMesh, KindTwoHundredHas32BitIndicesAndSkipsTheTrailer)
{
    // In this kind 16 bytes follow each position, so vertex 1 starts 28 bytes after vertex 0. A
    // reader that did not step over them would return nines in place of 4, 5, -6.
    PackedMeshWriter w(kPackedMeshKind32, 0x2, 2, 2);
    w.PutFloats({1, 2, 3});
    w.PutFloats({9, 9, 9, 9}); // trailer
    w.PutFloats({4, 5, 6});
    w.PutFloats({9, 9, 9, 9});
    w.Put32(1);
    w.Put32(0);
    CXPrimitive p;
    const int flags[] = {0x1};
    p.SetVertexFormat(flags, 1);
    ASSERT_EQ(p.LoadPackedMesh(nullptr, w.bytes.data(), w.bytes.size(), 12), S_OK);
    EXPECT_EQ(FloatsOf(p, 1, 3), (std::vector<float>{4, 5, -6}));
    EXPECT_EQ(p.IndexData(), (std::vector<std::uint32_t>{1, 0}));
}

TEST(PackedMesh, RecordsWhoseCountsOrIndicesLieAreRefused)
{
    // A sound record of 16 + 24 + 4 = 44 bytes. Each case below spoils one thing in it, so a
    // refusal can be traced to that one thing.
    auto valid = [] {
        PackedMeshWriter w(0, 0x2, 2, 2);
        w.PutFloats({0, 0, 0, 1, 1, 1});
        w.Put16(0);
        w.Put16(1);
        return w;
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::uint32_t stride;
    };
    std::vector<Case> cases;
    {
        auto w = valid();
        w.bytes.resize(10);
        cases.push_back({"shorter than the header", w.bytes, 12});
    }
    {
        auto w = valid();
        // Sets the vertex count to 0x0FFFFFFF. At 12 bytes each that is 3221225460 bytes, beyond
        // the signed 32-bit range, so the size check must not be done in a type that wraps.
        w.bytes[8] = 0xFF, w.bytes[9] = 0xFF, w.bytes[10] = 0xFF, w.bytes[11] = 0x0F;
        cases.push_back({"vertex count past the end", w.bytes, 12});
    }
    {
        auto w = valid();
        // Three 16-bit indices need six bytes and the record ends after four.
        w.bytes[12] = 3;
        cases.push_back({"index count past the end", w.bytes, 12});
    }
    {
        auto w = valid();
        w.bytes[15] = 0x80;
        cases.push_back({"negative index count", w.bytes, 12});
    }
    {
        auto w = valid();
        // Changes the low byte of the last index to 2, while two vertices allow just 0 and 1.
        w.bytes[w.bytes.size() - 2] = 2;
        cases.push_back({"index past the vertices", w.bytes, 12});
    }
    cases.push_back({"stride narrower than the layout", valid().bytes, 8});
    {
        // No packed attributes, so no bytes per vertex: the count alone
        // must not size the allocation.
        PackedMeshWriter w(0, 0, 0x7FFFFFFF, 0);
        cases.push_back({"attribute-less vertices", w.bytes, 4096});
    }
    {
        // The same under the vertex cap: 16 bytes must not make 256 MiB.
        PackedMeshWriter w(0, 0, 0x00800000, 0);
        cases.push_back({"attribute-less vertices under the cap", w.bytes, 32});
    }
    for (const Case& c : cases) {
        CXPrimitive p;
        const int flags[] = {0x1};
        p.SetVertexFormat(flags, 1);
        // Seeds an index so that a refused load can be seen to leave the earlier index data in
        // place.
        const std::uint32_t before[] = {7};
        p.CreateIndexData(nullptr, 1, before);
        EXPECT_EQ(p.LoadPackedMesh(nullptr, c.bytes.data(), c.bytes.size(), c.stride), E_FAIL) << c.what;
        EXPECT_EQ(p.IndexData(), (std::vector<std::uint32_t>{7})) << c.what;
    }
}

class PrimitiveDrawTest : public RenderTest {};

TEST_F(PrimitiveDrawTest, IndexedLinesDrawWithinTheDrawCounts)
{
    // Two horizontal lines; only the first is within the index draw count.
    const std::vector<LineVertex> v = {{0, 10.5f, 0.5f, 1, 1, 1, 1},
                                       {64, 10.5f, 0.5f, 1, 1, 1, 1},
                                       {0, 20.5f, 0.5f, 1, 1, 1, 1},
                                       {64, 20.5f, 0.5f, 1, 1, 1, 1}};
    const std::uint32_t indices[] = {0, 1, 2, 3};
    CXPrimitive p;
    p.SetTopology(kTopologyLineList);
    ASSERT_EQ(p.CreateVertexData(device.get(), sizeof(LineVertex), 4, v.data()), S_OK);
    ASSERT_EQ(p.CreateIndexData(device.get(), 4, indices), S_OK);
    p.SetDrawCounts(4, 2);
    EXPECT_EQ(p.GetIndicesToDraw(), 2u);
    // Counts beyond the capacity are cut to it, here to 4 and 4, so the smaller counts have to be
    // set again before drawing.
    p.SetDrawCounts(99, 99);
    EXPECT_EQ(p.GetVerticesToDraw(), 4u);
    EXPECT_EQ(p.GetIndicesToDraw(), 4u);
    p.SetDrawCounts(4, 2);
    ASSERT_EQ(device->BeginFrame(), S_OK);
    device->SetDepthState(4);
    LineShader().Apply();
    p.Bind();
    p.Draw();
    // The lines lie at y 10.5 and 20.5, the centres of pixel rows 10 and 20. Two indices make one
    // line, so row 20 keeps the background.
    EXPECT_EQ(PixelOf(device->GetBackBuffer(), 30, 10), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(PixelOf(device->GetBackBuffer(), 30, 20), (Rgba{0, 0, 0, 255}));
    // ReleaseBuffers gives up the device buffers, while Release also clears the index data and the
    // vertex capacity. Both run while the device still exists.
    p.ReleaseBuffers();
    EXPECT_FALSE(p.HasVertexBuffer());
    EXPECT_FALSE(p.HasIndexBuffer());
    p.Release();
    EXPECT_FALSE(p.HasIndexData());
    EXPECT_EQ(p.GetVertexCapacity(), 0u);
}

} // namespace
