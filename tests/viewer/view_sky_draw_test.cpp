// The sky on real pixels (headless GL): the dome's two pictures blended by
// the sky factor, the three cloud blend modes over it, and a hidden layer.
// The pictures are plain greys so that the byte order of a picture does not
// matter.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "core/app/app_base.h"
#include "core/image/picture.h"
#include "layout/document/core/document.h"
#include "layout/document/scene/view_camera.h"
#include "layout/objects/base/models/layout_resources.h"
#include "render/render_fixture.h"
#include "support/program_package_scope.h"
#include "viewer/view_sky.h"

namespace {

class SkyDraw : public kzr_test::RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        package.emplace();
        ASSERT_TRUE(package->Loaded());
        document = std::make_unique<CKZRDocument>();
        document->NewLayout();
    }
    void TearDown() override
    {
        sky.ViewerRelease();
        document.reset();
        RenderTest::TearDown();
        package.reset();
    }
    // A one-pixel grey picture as the layout's own sky item `id`.
    void Grey(std::int32_t id, int level, int alpha = 255)
    {
        CGPicture picture;
        ASSERT_EQ(picture.Create(1, 1, 32), S_OK);
        std::uint8_t* p = picture.GetPixels();
        p[0] = p[1] = p[2] = static_cast<std::uint8_t>(level);
        p[3] = static_cast<std::uint8_t>(alpha);
        COptionResource* item = document->SystemResources().AddNew();
        ASSERT_EQ(item->CreateFromPicture(id, u"grey", picture), S_OK);
    }
    // Looking at the horizon (up: at the cloud layer overhead).
    int DrawnLevel(bool up)
    {
        const kzr_test::Rgba c = Drawn(up);
        EXPECT_EQ(c.r, c.g);
        EXPECT_EQ(c.g, c.b);
        return c.r;
    }
    kzr_test::Rgba Drawn(bool up)
    {
        CViewCamera camera;
        camera.m_eye[0] = 1000.0, camera.m_eye[1] = 50.0, camera.m_eye[2] = 1000.0;
        camera.m_target[0] = 1000.0, camera.m_target[1] = up ? 1050.0 : 50.0, camera.m_target[2] = up ? 990.0 : 0.0;
        camera.m_fieldOfView = 60.0f;
        camera.m_near = 1.0f;
        camera.m_far = 100000.0f;
        EXPECT_EQ(device->BeginFrame(), S_OK);
        sky.Draw(*device, camera, kWidth, kHeight, nullptr, 0);
        Gpu().Finish();
        return PixelOf(device->GetBackBuffer(), kWidth / 2, kHeight / 2);
    }

    std::unique_ptr<CKZRDocument> document;
    CViewSky sky;
    std::optional<kzr_test::ProgramPackageScope> package;
};

TEST_F(SkyDraw, TheSkyFactorBlendsTheSecondPictureOverTheFirst)
{
    Grey(100, 200);
    Grey(101, 0);
    sky.ViewerInit(*document);
    ASSERT_EQ(sky.GetImageId(0), 100);
    struct Case {
        double factor;
        int level;
    } cases[] = {{0.0, 200}, {1.0, 0}, {0.5, 100}};
    for (const Case& k : cases) {
        sky.SetSkyFactor(k.factor);
        EXPECT_NEAR(DrawnLevel(false), k.level, 2) << k.factor;
    }
    EXPECT_TRUE(sky.DrewDome());
    EXPECT_EQ(sky.GetDrawnCloudLayers(), 0) << "no layer shown";
}

TEST_F(SkyDraw, CloudModesAddSubtractOrLayTheCloudOverTheDome)
{
    Grey(100, 100);
    Grey(101, 100);
    Grey(200, 128);
    sky.ViewerInit(*document);
    sky.SetCloudFactor(0.5);
    struct Case {
        std::int32_t mode;
        bool shown;
        int level;
    } cases[] = {
        {0, true, 100 + 64}, // additive
        {1, true, 100 - 64}, // subtractive
        {2, true, 114},      // alpha: half cloud, half dome
        {2, false, 100},     // hidden
    };
    for (const Case& k : cases) {
        sky.SetCloudBlendMode(0, k.mode);
        sky.SetCloudDisp(0, k.shown);
        EXPECT_NEAR(DrawnLevel(true), k.level, 3) << k.mode << " " << k.shown;
        EXPECT_EQ(sky.GetDrawnCloudLayers(), k.shown ? 1 : 0);
    }
}

TEST_F(SkyDraw, ResettingAnImageTakesTheLayoutsOwnPictureElseTheDefault)
{
    Grey(101, 10);
    sky.ViewerInit(*document);
    EXPECT_EQ(sky.GetImageId(1), 101);
    EXPECT_EQ(sky.GetImageId(0), kSkyFileId) << "the program's default picture";
    EXPECT_TRUE(sky.ResetSkyImage(1));
    EXPECT_EQ(sky.GetImageId(1), 101);
    EXPECT_FALSE(sky.ResetSkyImage(2));
    // Layout resources: by id and by name; unknown ones fail and keep the image.
    COptionResource* own = document->LayoutResources().AddNew();
    CGPicture picture;
    ASSERT_EQ(picture.Create(1, 1, 32), S_OK);
    ASSERT_EQ(own->CreateFromPicture(12, u"夕焼け", picture), S_OK);
    EXPECT_TRUE(sky.LoadSkyImage(0, 12));
    EXPECT_TRUE(sky.IsLayoutResourceImage(0));
    EXPECT_TRUE(sky.LoadCloudImage(1, std::u16string(u"夕焼け")));
    EXPECT_EQ(sky.GetImageId(3), 12);
    EXPECT_FALSE(sky.LoadSkyImage(0, 99));
    EXPECT_FALSE(sky.LoadSkyImage(0, 0));
    EXPECT_FALSE(sky.LoadCloudImage(0, std::u16string()));
    EXPECT_FALSE(sky.LoadSkyImage(2, 12));
    EXPECT_EQ(sky.GetImageId(0), 12);
    EXPECT_TRUE(sky.ResetSkyImage(0));
    EXPECT_FALSE(sky.IsLayoutResourceImage(0));
}

// A layout written without the sky's default pictures in its list (older
// writers left them out) still shows the program's own sky and clouds, not
// an empty black dome.
TEST_F(SkyDraw, ALayoutWithoutTheDefaultPicturesShowsTheProgramsOwn)
{
    document->SystemResources().Clear();
    sky.ViewerInit(*document);
    EXPECT_EQ(sky.GetImageId(0), kSkyFileId);
    EXPECT_EQ(sky.GetImageId(1), kSkyFileId + 1);
    EXPECT_EQ(sky.GetImageId(2), kCloudFileId);
    EXPECT_TRUE(sky.ResetCloudImage(1));
    EXPECT_EQ(sky.GetImageId(3), kCloudFileId + 1);
    const kzr_test::Rgba horizon = Drawn(false);
    EXPECT_TRUE(sky.DrewDome());
    EXPECT_GT(horizon.r + horizon.g + horizon.b, 300) << horizon.r << "," << horizon.g << "," << horizon.b;
    EXPECT_GE(horizon.b, horizon.r);
}

} // namespace
