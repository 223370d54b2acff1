// The layout's mini-map picture: its size and scale from the longer side,
// the ground, the track lines of plain rails and of points whose paths
// share joint 0, and the frame, checked by pixel.
#include "editor/minimap_picture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "layout/document/core/document.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/track/joint_record.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"

namespace {

std::uint32_t Pixel(const platform::Bitmap& bitmap, int x, int y)
{
    const std::uint8_t* p = bitmap.Bits() + y * bitmap.Stride() + x * 4;
    return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

// Each channel within one step (colour conversions may round).
bool Near(std::uint32_t a, std::uint32_t b)
{
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 1)
            return false;
    return true;
}

class MiniMapPictureTest : public ::testing::Test {
protected:
    MiniMapPictureTest()
    {
        rail = kzr_test::ReadFixturePart(kzr_fixture::StraightRail(6001));
        document.GetObjectList()->SetPartResolver(
            [this](std::uint32_t id) { return id == 6001 ? rail.get() : nullptr; });
        document.NewLayout();
        layer = document.GetObjectList()->GetFirst()->id;
    }

    // An object with the joints at the plan points and that many paths; its
    // part's rail category as given.
    CKZRData* Track(int category, std::initializer_list<std::pair<double, double>> joints, int paths)
    {
        parts.push_back(kzr_test::ReadFixturePart(kzr_fixture::StraightRail(6001)));
        parts.back()->railKind = std::int16_t(category);
        CKZRData* o = document.GetObjectList()->CreateObjectInTree(0, layer, parts.back().get(), 0);
        o->jointCount = int(joints.size());
        o->joints = std::make_unique<JointRecord[]>(joints.size());
        int i = 0;
        for (const auto& [x, z] : joints)
            o->joints[i++].position = Vec3d{x, 0.0, z};
        o->SizePaths(std::vector<std::size_t>(std::size_t(paths), 0));
        return o;
    }

    // The picture of a 3000 x 1500 layout at 640 pixels.
    const platform::Bitmap& Draw()
    {
        document.SetLayoutSize(3000, 1500);
        EXPECT_TRUE(picture.CreateMiniMapPicture(640));
        picture.DrawMiniMapPicture();
        return *picture.GetPicture();
    }
    bool TrackAt(double x, double z)
    {
        const double s = picture.GetScale();
        return Near(Pixel(*picture.GetPicture(), int(x * s), int(z * s)), CMiniMapPicture::kTrackColour);
    }
    int TrackPixels()
    {
        const platform::Bitmap& b = *picture.GetPicture();
        int count = 0;
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x)
                count += (Pixel(b, x, y) >> 24) == 0xFF && Near(Pixel(b, x, y), CMiniMapPicture::kTrackColour);
        return count;
    }

    // The parts outlive the document's objects.
    std::unique_ptr<CKZRParts> rail;
    std::vector<std::unique_ptr<CKZRParts>> parts;
    CKZRDocument document;
    std::uint32_t layer = 0;
    CMiniMapPicture picture{document};
};

TEST_F(MiniMapPictureTest, SizeAndScaleFollowTheLongerSide)
{
    struct Case {
        unsigned width, depth;
        int pixelsX, pixelsY;
        double scale;
    };
    const Case cases[] = {
        {3000, 1500, 640, 320, 640.0 / 3000.0},
        {2000, 2000, 640, 640, 0.32},
        {1500, 3000, 320, 640, 640.0 / 3000.0},
        {1000, 3000, 213, 640, 640.0 / 3000.0}, // truncated, not rounded
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        document.SetLayoutSize(c.width, c.depth);
        ASSERT_TRUE(picture.CreateMiniMapPicture(640));
        EXPECT_EQ(picture.GetPicture()->Width(), c.pixelsX);
        EXPECT_EQ(picture.GetPicture()->Height(), c.pixelsY);
        EXPECT_DOUBLE_EQ(picture.GetScale(), c.scale);
    }
    EXPECT_NEAR(640.0 / 3000.0, 0.21333, 1e-5);
}

TEST_F(MiniMapPictureTest, LayoutWithoutExtentGivesNoPicture)
{
    for (const auto& [w, d] : {std::pair{0u, 0u}, std::pair{0u, 1500u}, std::pair{3000u, 0u}}) {
        document.SetLayoutSize(w, d);
        EXPECT_FALSE(picture.CreateMiniMapPicture(640));
        EXPECT_EQ(picture.GetPicture(), nullptr);
        EXPECT_EQ(picture.GetScale(), 0.0);
        picture.DrawMiniMapPicture(); // nothing to draw into
    }
}

TEST_F(MiniMapPictureTest, GroundInsideItsFrame)
{
    const platform::Bitmap& b = Draw();
    EXPECT_TRUE(Near(Pixel(b, 300, 150), CMiniMapPicture::kGroundColour)) << std::hex << Pixel(b, 300, 150);
    // The frame runs along the ground's edges.
    EXPECT_EQ(Pixel(b, 300, 0) >> 24, 0xFFu) << std::hex << Pixel(b, 300, 0);
    EXPECT_TRUE(Near(Pixel(b, 300, 0) | 0xFF000000u, CMiniMapPicture::kFrameColour)) << std::hex << Pixel(b, 300, 0);
    // The ground is one pixel short of the picture; the frame's right and
    // bottom edges take the last column and row.
    EXPECT_TRUE(Near(Pixel(b, 639, 150), CMiniMapPicture::kFrameColour)) << std::hex << Pixel(b, 639, 150);
    EXPECT_TRUE(Near(Pixel(b, 300, 319), CMiniMapPicture::kFrameColour)) << std::hex << Pixel(b, 300, 319);
    EXPECT_EQ(TrackPixels(), 0);
}

TEST_F(MiniMapPictureTest, PointsDrawEveryPathFromJointZero)
{
    // Joint 0 in the middle; joints 1..3 around it.
    const std::initializer_list<std::pair<double, double>> joints = {
        {1500, 750}, {2500, 750}, {1500, 1300}, {600, 250}};
    for (const int category : {3, 5, 16, 17, 18}) {
        SCOPED_TRACE(category);
        CKZRData* point = Track(category, joints, 3);
        Draw();
        EXPECT_TRUE(TrackAt(2000, 750));
        EXPECT_TRUE(TrackAt(1500, 1025));
        EXPECT_TRUE(TrackAt(1050, 500));
        EXPECT_FALSE(TrackAt(1950, 1025)) << "a line from joint 2 to joint 3";
        point->pathCount = 0; // out of the next picture
    }
}

TEST_F(MiniMapPictureTest, OtherTrackDrawsJointPairsAndNeedsTwoJoints)
{
    Track(0, {{1500, 750}, {2500, 750}, {1500, 1300}, {600, 250}}, 3);
    Draw();
    EXPECT_TRUE(TrackAt(2000, 750));
    EXPECT_TRUE(TrackAt(1050, 775)) << "joint 2 to joint 3";
    EXPECT_FALSE(TrackAt(1500, 1025)) << "joint 0 to joint 2";
    const int pairs = TrackPixels();
    EXPECT_GT(pairs, 0);

    // One joint: nothing more is drawn, whatever its paths.
    Track(3, {{2000, 300}}, 2);
    Draw();
    EXPECT_EQ(TrackPixels(), pairs);
}

} // namespace
