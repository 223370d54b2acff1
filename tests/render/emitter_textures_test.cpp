// The built-in emitter pictures in the built resource package and the
// render layer's texture maker: the application object builds all nine
// emitter textures from them, each a soft sprite with a clear border.
#include <gtest/gtest.h>

#include <memory>

#include "core/app/app_base.h"
#include "core/store/resource_package.h"
#include "render/emitter_textures.h"
#include "render/texture.h"
#include "support/program_package_scope.h"

namespace {

int AlphaAt(const CGPicture& picture, int x, int y)
{
    return picture.GetPixels()[y * picture.GetStride() + x * 4 + 3];
}

TEST(EmitterTextures, TheApplicationBuildsAllNineFromThePackageAndFreesThem)
{
    CAppBase& app = *CAppBase::Get();
    kzr_test::ProgramPackageScope package; // from the program folder
    ASSERT_TRUE(package.Loaded());
    app.SetEmitterTextures(std::make_unique<CEmitterTextureMaker>());
    app.CreateViewerObjects(nullptr);
    // Snowball and raindrop are small, lights and water medium, smoke large.
    const int sizes[CAppBase::kEmitterTextureCount] = {32, 32, 64, 128, 128, 64, 64, 128, 64};
    for (int i = 0; i < CAppBase::kEmitterTextureCount; ++i) {
        SCOPED_TRACE(i);
        CXTexture* texture = GetEmitterTexture(app, i);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetId(), i + 1);
        const CGPicture& picture = texture->GetPicture();
        ASSERT_EQ(picture.GetBitsPerPixel(), 32);
        EXPECT_EQ(picture.GetWidth(), sizes[i]);
        EXPECT_EQ(picture.GetHeight(), sizes[i]);
        const int n = picture.GetWidth();
        // Clear corners, something to see in the middle.
        for (auto [x, y] : {std::pair{0, 0}, {n - 1, 0}, {0, n - 1}, {n - 1, n - 1}})
            EXPECT_EQ(AlphaAt(picture, x, y), 0);
        EXPECT_GT(AlphaAt(picture, n / 2, n / 2), 64);
    }
    EXPECT_EQ(app.GetEmitterTexture(CAppBase::kEmitterTextureCount), nullptr);
    EXPECT_EQ(app.GetEmitterTexture(-1), nullptr);
    app.ReleaseViewerObjects();
    for (int i = 0; i < CAppBase::kEmitterTextureCount; ++i)
        EXPECT_EQ(app.GetEmitterTexture(i), nullptr);
    app.SetEmitterTextures(nullptr);
}

TEST(EmitterTextures, BytesThatAreNoPictureMakeNoTexture)
{
    CEmitterTextureMaker maker;
    const std::uint8_t junk[16] = {0x89, 'P', 'N', 'G', 1, 2, 3};
    EXPECT_EQ(maker.CreateTexture(nullptr, 1, junk, sizeof junk), nullptr);
    EXPECT_EQ(maker.CreateTexture(nullptr, 1, nullptr, 0), nullptr);
}

} // namespace
