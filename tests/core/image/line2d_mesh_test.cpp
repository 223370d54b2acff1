/*
 * Checks a batch of coloured 2D lines: how it fills, the bounding box it keeps, hit tests against
 * turned and stretched copies, bending along a curve, and output as an SVG path or as pixels. A
 * mesh first gets its capacity from CreateLines; the add calls then append lines while there is
 * room, and line i owns vertices 2i and 2i + 1. Adding also widens the box, while hit tests and
 * drawing apply angle and scale as they run and leave the stored points alone. Bending is the
 * exception, since it rewrites vertices and box in place.
 */
#include "core/image/line2d_mesh.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/text/xml_writer.h"
#include "platform/paint/bitmap.h"
#include "support/file_bytes.h"

namespace {

const Line2DColour kRed{1.0f, 0.0f, 0.0f, 1.0f};
const Line2DColour kBlue{0.0f, 0.0f, 1.0f, 1.0f};

// The rectangle takes four of the eight lines, so a mesh from here holds end points only at the
// corners (-half, -half) to (half, half).
CLine2DMesh Square(float half)
{
    CLine2DMesh mesh;
    EXPECT_EQ(mesh.CreateLines(8), S_OK);
    mesh.AddRect({-half, -half}, {half, half}, kRed, kRed);
    return mesh;
}

TEST(Line2DMesh, CreateRefusesZeroCapacity)
{
    CLine2DMesh mesh;
    EXPECT_EQ(mesh.CreateLines(0), E_FAIL);
    EXPECT_EQ(mesh.CreateLines(-3), E_FAIL);
    // The factory gives null for a capacity CreateLines would refuse, not a mesh without room.
    EXPECT_EQ(CreateLine2DMesh(nullptr, 0), nullptr);
    auto made = CreateLine2DMesh(nullptr, 5);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetCapacity(), 5);
}

TEST(Line2DMesh, FirstLineSetsBoundsLaterLinesWiden)
{
    CLine2DMesh mesh;
    ASSERT_EQ(mesh.CreateLines(3), S_OK);
    mesh.AddLine({5, 1}, {2, 4}, kRed, kBlue);
    const Line2DRect& b = mesh.GetBounds();
    EXPECT_EQ(b.minX, 2);
    EXPECT_EQ(b.minY, 1);
    EXPECT_EQ(b.maxX, 5);
    EXPECT_EQ(b.maxY, 4);
    mesh.AddLine({-1, 7}, {0, 0}, kRed, kRed);
    EXPECT_EQ(mesh.GetBounds().minX, -1);
    EXPECT_EQ(mesh.GetBounds().maxY, 7);
    const Line2DVertex* v = mesh.GetVertices();
    // The ends stay in the order given: the first vertex keeps x = 5 although the box starts at 2.
    EXPECT_EQ(v[0].x, 5);
    EXPECT_EQ(v[0].depth, 0.5f);
    EXPECT_EQ(v[1].b, 1.0f);
    // Clearing keeps the old box until the next first line replaces it.
    mesh.Clear();
    EXPECT_EQ(mesh.GetLineCount(), 0);
    EXPECT_EQ(mesh.GetBounds().minX, -1);
    mesh.AddLine({10, 10}, {11, 12}, kRed, kRed);
    EXPECT_EQ(mesh.GetBounds().minX, 10);
}

TEST(Line2DMesh, FullBatchIgnoresLines)
{
    CLine2DMesh mesh;
    ASSERT_EQ(mesh.CreateLines(1), S_OK);
    mesh.AddLine({0, 0}, {1, 1}, kRed, kRed);
    // Had this line been taken, maxX would be 50; a refused line must not widen the box either.
    mesh.AddLine({-50, -50}, {50, 50}, kRed, kRed);
    EXPECT_EQ(mesh.GetLineCount(), 1);
    EXPECT_EQ(mesh.GetBounds().maxX, 1);
}

TEST(Line2DMesh, ShapesAddTheirLines)
{
    CLine2DMesh mesh;
    ASSERT_EQ(mesh.CreateLines(200), S_OK);
    mesh.AddRect({0, 0}, {4, 2}, kRed, kBlue);
    EXPECT_EQ(mesh.GetLineCount(), 4);
    // The edges meeting at the second corner fade to the second colour.
    EXPECT_EQ(mesh.GetVertices()[5].b, 1.0f);
    // Vertices 4 and 5 are the two ends of the third line, which starts at the far corner's
    // neighbour in red and ends at the corner in blue.
    EXPECT_EQ(mesh.GetVertices()[4].b, 0.0f);

    mesh.Clear();
    // Only the two long sides are split: 2 * 4 pieces plus 2 plain sides make 10 lines, each piece
    // 8 / 4 = 2 wide. A segment count of 0 falls back to the plain four.
    mesh.AddSegmentedRect(4, {0, 0}, {8, 2}, kRed, kRed);
    EXPECT_EQ(mesh.GetLineCount(), 10);
    EXPECT_EQ(mesh.GetVertices()[1].x, 2.0f);
    mesh.Clear();
    mesh.AddSegmentedRect(0, {0, 0}, {8, 2}, kRed, kRed);
    EXPECT_EQ(mesh.GetLineCount(), 4);

    mesh.Clear();
    // The size is the full length of an arm pair, so 18 reaches 9 each way: 10 - 9 = 1 and 20 + 9
    // = 29.
    mesh.AddCross({10, 20}, 18, kRed);
    EXPECT_EQ(mesh.GetLineCount(), 2);
    EXPECT_EQ(mesh.GetBounds().minX, 1);
    EXPECT_EQ(mesh.GetBounds().maxY, 29);

    struct {
        float radius;
        int segments;
    } ellipses[] = {{10, 16}, {100, 28}, {1000, 64}};
    for (const auto& e : ellipses) {
        mesh.Clear();
        mesh.AddEllipse({0, 0}, e.radius, e.radius, kRed);
        EXPECT_EQ(mesh.GetLineCount(), e.segments) << e.radius;
        // The last segment closes the ring exactly.
        const Line2DVertex& last = mesh.GetVertices()[2 * e.segments - 1];
        EXPECT_NEAR(last.x, e.radius, 1e-3);
        EXPECT_NEAR(last.y, 0.0f, 1e-2);
    }
    mesh.Clear();
    // A negative radius adds nothing at all.
    mesh.AddEllipse({0, 0}, -1, 5, kRed);
    EXPECT_EQ(mesh.GetLineCount(), 0);
}

TEST(Line2DMesh, ContainsPointNeedsAllFourSides)
{
    CLine2DMesh square = Square(10);
    EXPECT_TRUE(square.ContainsPoint({0, 0}, 0, 1));
    EXPECT_TRUE(square.ContainsPoint({9, -9}, 0, 1));
    EXPECT_FALSE(square.ContainsPoint({11, 0}, 0, 1));
    EXPECT_FALSE(square.ContainsPoint({0, -12}, 0, 1));
    // Scaled along x by 3, the square reaches x = 30; turned by 90 degrees
    // that length lies along y.
    EXPECT_TRUE(square.ContainsPoint({25, 0}, 0, 3));
    // After the quarter turn only the unscaled half side of 10 lies along x, so 25 is outside.
    EXPECT_FALSE(square.ContainsPoint({25, 0}, 1.5707964f, 3));
    EXPECT_TRUE(square.ContainsPoint({0, 25}, 1.5707964f, 3));
    CLine2DMesh empty;
    EXPECT_FALSE(empty.ContainsPoint({0, 0}, 0, 1));
}

TEST(Line2DMesh, IntersectsRectByEndPoints)
{
    CLine2DMesh square = Square(10);
    // The corner (10, 10) lies in this rectangle, which is what counts as a hit.
    EXPECT_TRUE(square.IntersectsRect({5, 5, 20, 20}, 0, 1));
    EXPECT_TRUE(square.IntersectsRect({10, 10, 11, 11}, 0, 1)); // border included
    EXPECT_FALSE(square.IntersectsRect({11, 11, 20, 20}, 0, 1));
    // Scale 3 moves the corner (10, 10) to (30, 10), inside 25..35 by 5..15.
    EXPECT_TRUE(square.IntersectsRect({25, 5, 35, 15}, 0, 3));
    CLine2DMesh empty;
    EXPECT_FALSE(empty.IntersectsRect({-100, -100, 100, 100}, 0, 1));
}

TEST(Line2DMesh, BendAlongCurveFollowsTheCurveAndKeepsOffsets)
{
    CLine2DMesh mesh;
    ASSERT_EQ(mesh.CreateLines(4), S_OK);
    mesh.AddLine({0, 0}, {100, 0}, kRed, kRed);
    mesh.AddLine({50, 10}, {50, -10}, kRed, kRed);
    // A straight curve along z: x of the symbol becomes z, offsets turn with it.
    Line2DCurvePoint ends[2] = {{0, 0, 0}, {0, 0, 100}};
    Line2DCurvePoint controls[2] = {{0, 0, 30}, {0, 0, 70}};
    // The result counts the moved vertices, two for each line.
    EXPECT_EQ(mesh.BendAlongCurve(ends, controls, 100), 4);
    const Line2DVertex* v = mesh.GetVertices();
    EXPECT_NEAR(v[0].x, 0, 1e-4);
    EXPECT_NEAR(v[0].y, 0, 1e-4);
    EXPECT_NEAR(v[1].y, 100, 1e-4);
    // The point (50, 10) sits halfway along the length of 100, so its z is 50; its offset of +10
    // in y turns into -10 in x.
    EXPECT_NEAR(v[2].x, -10, 1e-4);
    EXPECT_NEAR(v[2].y, 50, 1e-4);
    EXPECT_NEAR(v[3].x, 10, 1e-4);
    EXPECT_NEAR(mesh.GetBounds().maxY, 100, 1e-4);
    EXPECT_NEAR(mesh.GetBounds().minX, -10, 1e-4);

    // A quarter-like bend: the end tangent points along x.
    CLine2DMesh bent;
    ASSERT_EQ(bent.CreateLines(1), S_OK);
    // Both points sit at the curve's end (100, 100). The tangent there runs along x, so the offset
    // of 5 goes into z and gives 105.
    bent.AddLine({100, 5}, {100, -5}, kRed, kRed);
    Line2DCurvePoint ends2[2] = {{0, 0, 0}, {100, 0, 100}};
    Line2DCurvePoint controls2[2] = {{0, 0, 55}, {45, 0, 100}};
    bent.BendAlongCurve(ends2, controls2, 100);
    EXPECT_NEAR(bent.GetVertices()[0].x, 100, 1e-3);
    EXPECT_NEAR(bent.GetVertices()[0].y, 105, 1e-3);
    // A length of zero would leave no way to place x along the curve; no vertex is moved.
    EXPECT_EQ(bent.BendAlongCurve(ends2, controls2, 0), 0);
}

TEST(Line2DMesh, WriteSvgTransformsIntoOnePath)
{
    CLine2DMesh mesh;
    ASSERT_EQ(mesh.CreateLines(2), S_OK);
    mesh.AddLine({0, 0}, {100, 0}, kRed, kRed);
    mesh.AddLine({0, 10}, {100, 10}, kRed, kRed);
    auto path = kzr_test::TestFile("line2d.svg");
    CXmlWriter writer;
    writer.xScale = 1.0;
    writer.yScale = 1.0;
    ASSERT_TRUE(writer.OpenSvg(kzr_test::ToU16(path), 100, 100, {0, 0, 1000, 1000}, 1));
    // Trace of the end (100, 0): x becomes 100 + 20 = 120, y becomes 5 * 120 / 100 = 6, doubling x
    // gives 240, the origin's first and third values make it (740, 306), and the zoom writes
    // 7400,3060.
    const double origin[3] = {500, 0, 300};
    // Stretched by (20, 5) over 100 (y follows the moved x), then scaled by 2
    // along x.
    EXPECT_TRUE(mesh.WriteSvg(writer, origin, 0.0, 2.0, 100.0, 20.0, 5.0));
    ASSERT_TRUE(writer.CloseSvg());
    std::string svg = kzr_test::ReadFileBytes(path);
    // The writer scales by its zoom (10 here).
    EXPECT_NE(svg.find("M 5000,3000\r\nL 7400,3060\r\nM 5000,3100\r\nL 7400,3160\r\n"), std::string::npos) << svg;
    EXPECT_NE(svg.find("fill='none' stroke='black' stroke-width='1'"), std::string::npos) << svg;
}

TEST(Line2DMesh, DrawToGraphicsDrawsEveryLine)
{
    CLine2DMesh mesh;
    ASSERT_EQ(mesh.CreateLines(1), S_OK);
    mesh.AddLine({0, 0}, {10, 0}, kRed, kRed);
    platform::Bitmap bitmap(32, 32);
    {
        platform::Graphics graphics(bitmap);
        graphics.Clear(0xFFFFFFFFu);
        const float origin[2] = {5.5f, 10.5f};
        const float colour[3] = {1.0f, 0.0f, 0.0f};
        // The angle is in degrees here, while the hit tests and WriteSvg take radians.
        mesh.DrawToGraphics(graphics, origin, 90.0f, 1.0f, 1.0f, colour, 0.0f, 0.0f, 0.0f, 1.0f);
        graphics.Flush();
    }
    // Turned by 90 degrees the line runs down from (5.5, 10.5) to (5.5, 20.5).
    auto pixel = [&](int x, int y) {
        const std::uint8_t* p = bitmap.Bits() + y * bitmap.Stride() + x * 4;
        // The bytes lie in memory as blue, green, red, alpha and are joined to 0xAARRGGBB.
        return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
    };
    EXPECT_EQ(pixel(5, 15), 0xFFFF0000u);
    // The unturned line would have ended here, so white shows the turn took place.
    EXPECT_EQ(pixel(15, 10), 0xFFFFFFFFu);
}

} // namespace
