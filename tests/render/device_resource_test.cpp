// Render resources outliving their device: the device releases every live
// resource's GPU objects before it goes and leaves them empty shells, so
// owners may drop devices and resources in any order (run under the
// sanitizers, a resource touching its dead device fails here).
#include "render/device_resource.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/image/picture.h"
#include "render/device.h"
#include "render/primitive.h"
#include "render/render_target.h"
#include "render/shader.h"
#include "render/texture.h"
#include "render_fixture.h"

namespace {

using kzr_test::RenderTest;

class DeviceResourceTest : public RenderTest {};

TEST_F(DeviceResourceTest, ResourcesOutlivingTheirDeviceAreReleasedFirstAndStayInert)
{
    const int before = device->LiveResourceCount();
    CGPicture picture;
    ASSERT_EQ(picture.Create(2, 2, 32), S_OK);
    auto texture = std::make_unique<CXTexture>();
    ASSERT_EQ(texture->Create(device.get(), 1, picture), S_OK);
    ASSERT_EQ(texture->CreateResource(), S_OK);
    auto copy = std::make_unique<CXTexture>(*texture);
    ASSERT_EQ(copy->CreateResource(), S_OK);
    auto sampler = std::make_unique<CXTextureSampler>();
    ASSERT_EQ(sampler->Create(device.get(), 0, platform::GpuSamplerDesc{}), S_OK);
    auto target = std::make_unique<CXRenderTexture>();
    ASSERT_EQ(target->Create(device.get(), 1, 8, 8, 28), S_OK);
    auto shadow = std::make_unique<CXShadowTexture>();
    ASSERT_EQ(shadow->Create(device.get(), 16), S_OK);
    const float vertices[3 * 7] = {};
    auto primitive = std::make_unique<CXPrimitive>();
    ASSERT_EQ(primitive->CreateVertexData(device.get(), 7 * sizeof(float), 3, vertices), S_OK);
    ASSERT_EQ(primitive->UploadVertexBuffer(), S_OK);
    CXShader& shader = LineShader(); // its constant buffer is a resource too
    ASSERT_TRUE(shader.HasVertexShader());
    EXPECT_EQ(device->LiveResourceCount() - before, 8);

    device.reset();

    for (const CXDeviceResource* r : std::initializer_list<const CXDeviceResource*>{
             texture.get(), copy.get(), sampler.get(), target.get(), shadow.get(), primitive.get(), &shader,
             shader.GetFirstConstant()})
        EXPECT_EQ(r->GetDeviceRef(), nullptr);
    EXPECT_EQ(texture->GetTexture(), 0u);
    EXPECT_EQ(copy->GetTexture(), 0u);
    EXPECT_EQ(sampler->GetSampler(), 0u);
    EXPECT_FALSE(target->GetTarget());
    EXPECT_FALSE(shadow->GetTarget());
    EXPECT_FALSE(primitive->HasVertexBuffer());
    EXPECT_FALSE(shader.HasVertexShader());
    EXPECT_EQ(shader.GetFirstConstant()->GetBuffer(), 0u);

    // Used after the device has gone, they do nothing and make nothing.
    texture->Set(0);
    EXPECT_EQ(texture->CreateResource(), E_FAIL);
    sampler->Set(0);
    target->Set(0);
    shadow->BeginRender();
    primitive->Bind();
    primitive->Draw();
    shader.Apply();
    // Destroyed last, they touch no GPU state.
    texture.reset();
    copy.reset();
    sampler.reset();
    target.reset();
    shadow.reset();
    primitive.reset();
}

TEST_F(DeviceResourceTest, ResourceLeavesItsDeviceWhenDestroyedOrMovedToAnother)
{
    const int before = device->LiveResourceCount();
    {
        CXTextureSampler sampler;
        ASSERT_EQ(sampler.Create(device.get(), 0, platform::GpuSamplerDesc{}), S_OK);
        EXPECT_EQ(device->LiveResourceCount(), before + 1);
    }
    EXPECT_EQ(device->LiveResourceCount(), before);

    CXDevice second;
    ASSERT_EQ(second.Create(surface.get(), false), S_OK);
    const float vertices[3 * 7] = {};
    CXPrimitive primitive;
    ASSERT_EQ(primitive.CreateVertexData(device.get(), 7 * sizeof(float), 3, vertices), S_OK);
    ASSERT_EQ(primitive.UploadVertexBuffer(), S_OK);
    EXPECT_EQ(device->LiveResourceCount(), before + 1);
    // Moving to another device deletes the buffer made on the first.
    ASSERT_EQ(primitive.CreateVertexData(&second, 7 * sizeof(float), 3, vertices), S_OK);
    EXPECT_FALSE(primitive.HasVertexBuffer());
    EXPECT_EQ(device->LiveResourceCount(), before);
    EXPECT_EQ(second.LiveResourceCount(), 1);
    EXPECT_EQ(primitive.GetDeviceRef(), &second);
}

} // namespace
