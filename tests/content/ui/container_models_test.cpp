// The container models' GPU side: with the car makers the program installs,
// a model's mesh and texture records become the render layer's car model
// and texture, and a model whose records are missing draws nothing.
#include <gtest/gtest.h>

#include <vector>

#include "content/cars/container.h"
#include "content/ui/car_draw.h"
#include "core/image/picture.h"
#include "layout/parts/train_parts.h"
#include "render/texture.h"
#include "render/train_model.h"
#include "render/train_textures.h"
#include "shell/part_models.h"
#include "support/part_fixtures/part_fixtures.h"

namespace {

class ContainerModelsOnTheRenderLayer : public ::testing::Test {
protected:
    ContainerModelsOnTheRenderLayer()
    {
        InstallTrainModelMaker();
        SetTrainTextureServices(
            {[](RenderDeviceHandle device, int id, const CGPicture& picture) -> RenderTextureHandle {
                 return CreateTrainTexture(static_cast<CXDevice*>(device), id, picture);
             },
             [](RenderTextureHandle texture) { DeleteTrainTexture(static_cast<CXTexture*>(texture)); }});
    }
    ~ContainerModelsOnTheRenderLayer() override
    {
        SetTrainModelMaker(nullptr);
        SetTrainTextureServices({});
    }
};

TEST_F(ContainerModelsOnTheRenderLayer, TheMeshIsACarModelAndTheTextureACarTextureSeeThroughWhereBlack)
{
    const std::vector<std::uint8_t> blob = kzr_fixture::ContainerModelBlob(
        kzr_fixture::PictureContainer(u"作者", u"UM12A", 1));
    CContainer model;
    ASSERT_EQ(model.ParseModel(blob.data(), blob.size(), nullptr), S_OK);
    const auto* mesh = dynamic_cast<const RenderTrainModel*>(model.mesh.get());
    ASSERT_NE(mesh, nullptr);
    // The fixture's box: six faces of four corners.
    EXPECT_EQ(mesh->model.GetVertexCount(), 24u);
    const auto* texture = static_cast<CXTexture*>(model.texture.get());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetWidth(), 4);
    EXPECT_EQ(texture->GetHeight(), 4);
    EXPECT_EQ(texture->GetPicture().GetPixels()[3], 0);
    // Without a device the draw binds and draws nothing, and does not fail.
    DrawContainerModel(model);
}

} // namespace
