// CIMGUITexture on a headless EGL device: pictures of 8, 24 and 32 bits
// uploaded at their display size and read back from the GPU, a picture that
// does not decode leaving the texture empty, and the image ImGui is given.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu/gpu_device.h"
#include "platform/gpu/gpu_surface.h"
#include "render/device.h"
#include "shell/imgui_texture.h"
#include "support/imgui_harness/imgui_harness.h"

namespace {

// Checks how a picture handed to a texture becomes a GPU texture that ImGui can draw, on a 64 x 64
// headless surface with its own device. A test creates a texture, gives it pixels, a picture or
// encoded bytes, and calls UploadPending, which moves whatever waits to the GPU. ReadBack then
// fetches the stored pixels through the current device, or the draw data of a frame is searched
// for the texture's id. Textures are never deleted by the tests themselves; TearDown clears them
// all.
class ImGuiTextureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        surface = platform::HeadlessGpuSurface::Create(64, 64, 96.0f, &error);
        ASSERT_TRUE(surface) << error;
        device = std::make_unique<CXDevice>();
        ASSERT_EQ(device->Create(surface.get(), false), S_OK);
        SetCurrentDevice(device.get());
    }
    void TearDown() override
    {
        // The textures go while their device is still current, then the device, then the surface
        // it was created on: the reverse of SetUp.
        DeleteAllImGuiTextures();
        SetCurrentDevice(nullptr);
        device.reset();
        surface.reset();
    }

    // The uploaded texture's pixels as R, G, B, A, row by row.
    std::vector<std::array<int, 4>> ReadBack(const CIMGUITexture& texture)
    {
        const int w = texture.GetUploadedWidth(), h = texture.GetUploadedHeight();
        const std::vector<std::uint8_t> bytes = device->GetGpu()->ReadPixels(
            platform::GpuTarget{texture.GetTextureName(), false}, 0, 0, w, h);
        std::vector<std::array<int, 4>> pixels;
        // Four bytes make one pixel. Testing i + 3 stops before an incomplete group, and an empty
        // readback gives an empty list.
        for (std::size_t i = 0; i + 3 < bytes.size(); i += 4)
            pixels.push_back({bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]});
        return pixels;
    }

    // Declared before the device, so that without TearDown the device would still be destroyed
    // first.
    std::unique_ptr<platform::GpuSurface> surface;
    std::unique_ptr<CXDevice> device;
};

using Px = std::array<int, 4>;

} // namespace

TEST_F(ImGuiTextureTest, RawPicturesOfEachDepthArriveAtTheDisplaySize)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> pixels; // 2 x 1
        int bits;
        bool alpha;
        Px left, right;
    };
    // Grey 40 must spread to R, G and B. Depths without alpha must come back opaque: the fourth
    // bytes 0 and 7 turn into 255 when alpha is ignored and are kept when it is used.
    const Case cases[] = {
        {"24 bits R, G, B", {255, 0, 0, 0, 0, 255}, 24, false, {255, 0, 0, 255}, {0, 0, 255, 255}},
        {"8 bits grey", {40, 200}, 8, false, {40, 40, 40, 255}, {200, 200, 200, 255}},
        {"32 bits, alpha ignored", {10, 20, 30, 0, 40, 50, 60, 7}, 32, false, {10, 20, 30, 255}, {40, 50, 60, 255}},
        {"32 bits with alpha", {10, 20, 30, 0, 40, 50, 60, 7}, 32, true, {10, 20, 30, 0}, {40, 50, 60, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CIMGUITexture* texture = CIMGUITexture::Create();
        // Shown at 4 x 2: each source pixel covers a 2 x 2 block.
        CIMGUITexture::SetPixels(texture, c.pixels.data(), c.pixels.size(), c.bits, 2, 1, c.alpha, 4, 2);
        // Between giving the pixels and uploading them there is no id yet, so a panel drawn in
        // that gap has no image to show.
        EXPECT_TRUE(texture->IsUploadPending());
        EXPECT_EQ(CIMGUITexture::GetTextureId(texture), ImTextureID{});
        CIMGUITexture::UploadPending();
        EXPECT_FALSE(texture->IsUploadPending());
        EXPECT_FALSE(texture->HasPicture()) << "the CPU copy goes after the upload";
        ASSERT_EQ(texture->GetUploadedWidth(), 4);
        ASSERT_EQ(texture->GetUploadedHeight(), 2);
        // Two equal rows of four. The exact comparison also shows that enlarging does not blend
        // the two colours where they meet.
        const std::vector<Px> expected = {c.left, c.left, c.right, c.right, c.left, c.left, c.right, c.right};
        EXPECT_EQ(ReadBack(*texture), expected);
    }
}

TEST_F(ImGuiTextureTest, DisplayWidthZeroTakesThePicturesOwnSize)
{
    // Width and height differ, so a swap of the two would show in the sizes below.
    CGPicture picture;
    ASSERT_EQ(picture.Create(3, 5, 32), S_OK);
    picture.FillRect(0, 0, 3, 5, 1, 2, 3, 255);
    CIMGUITexture* texture = CIMGUITexture::Create();
    CIMGUITexture::SetPicture(texture, picture, 0, 0);
    CIMGUITexture::UploadPending();
    EXPECT_EQ(texture->GetUploadedWidth(), 3);
    EXPECT_EQ(texture->GetUploadedHeight(), 5);
    // The last of the 3 x 5 = 15 pixels, which proves that the rows were filled to the end.
    EXPECT_EQ(ReadBack(*texture)[14], (Px{1, 2, 3, 255}));
}

TEST_F(ImGuiTextureTest, BadInputLeavesTheTextureEmpty)
{
    const std::uint8_t red[3] = {255, 0, 0};
    CIMGUITexture* texture = CIMGUITexture::Create();
    CIMGUITexture::SetPixels(texture, red, 3, 24, 1, 1, false, 8, 8);
    CIMGUITexture::UploadPending();
    ASSERT_NE(CIMGUITexture::GetTextureId(texture), ImTextureID{});

    struct Case {
        const char* what;
        // The calls capture the texture and the byte arrays by reference; those are locals of the
        // test and outlive the table.
        std::function<void()> give;
    };
    const std::uint8_t junk[] = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    // Two pixels of 24 bits need 6 bytes and 3 are given. One pixel of 16 bits would need just 2,
    // so there it is the depth that is refused, not the length.
    const Case cases[] = {
        {"bytes that do not decode", [&] { CIMGUITexture::LoadImage(texture, junk, sizeof(junk), 8, 8); }},
        {"fewer pixels than the size needs", [&] { CIMGUITexture::SetPixels(texture, red, 3, 24, 2, 1, false, 8, 8); }},
        {"an unknown depth", [&] { CIMGUITexture::SetPixels(texture, red, 3, 16, 1, 1, false, 8, 8); }},
        {"a huge size", [&] { CIMGUITexture::SetPixels(texture, red, 3, 24, 1, 100000, false, 8, 8); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A good picture is put back before the bad input. An empty texture afterwards therefore
        // means that the bad input dropped the earlier picture, not that there was none.
        CIMGUITexture::SetPixels(texture, red, 3, 24, 1, 1, false, 8, 8);
        CIMGUITexture::UploadPending();
        ASSERT_NE(texture->GetTextureName(), 0u);
        c.give();
        CIMGUITexture::UploadPending();
        EXPECT_EQ(texture->GetTextureName(), 0u);
        EXPECT_EQ(CIMGUITexture::GetTextureId(texture), ImTextureID{});
    }
}

TEST_F(ImGuiTextureTest, DrawImageShowsTheTextureAtItsUploadedSizeOrNothing)
{
    const std::uint8_t grey[1] = {128};
    CIMGUITexture* shown = CIMGUITexture::Create();
    CIMGUITexture* empty = CIMGUITexture::Create();
    // The harness's font atlas is texture 1: the first GL name goes to a
    // spare texture so that the shown one's cannot be mistaken for it.
    CIMGUITexture::SetPixels(CIMGUITexture::Create(), grey, 1, 8, 1, 1, false, 1, 1);
    // A round of its own for the spare, so that it has its GL name before the shown texture has
    // anything to upload.
    CIMGUITexture::UploadPending();
    // One grey pixel shown at 206 x 52: the quad measured below can get these numbers from the
    // display size alone, not from the source picture.
    CIMGUITexture::SetPixels(shown, grey, 1, 8, 1, 1, false, 206, 52);
    CIMGUITexture::UploadPending();
    ASSERT_GT(shown->GetTextureName(), 1u);
    ImGuiHarness ui(800, 600);
    const auto panel = [&] {
        ImGui::Begin("thumbnails");
        CIMGUITexture::DrawImage(empty);
        CIMGUITexture::DrawImage(shown);
        ImGui::End();
    };
    // ImGui fits a new window to the contents it had in the frame before, so the second frame is
    // the one to measure.
    ui.Frames(2, panel);
    // One quad of the texture, at the uploaded size; the empty texture draws
    // nothing.
    unsigned indices = 0;
    // The box starts inside out, so the first vertex sets both corners.
    ImVec2 lo(1e9f, 1e9f), hi(-1e9f, -1e9f);
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            // Window background and text are drawn with the font atlas; their commands are passed
            // over.
            if (cmd.TextureId != CIMGUITexture::GetTextureId(shown))
                continue;
            indices += cmd.ElemCount;
            for (unsigned i = 0; i < cmd.ElemCount; ++i) {
                // Indices count from the command's own vertex offset, and the command's indices
                // start at its index offset. Leaving out either would read another command's
                // vertices.
                const ImVec2 p = list->VtxBuffer[list->IdxBuffer[cmd.IdxOffset + i] + cmd.VtxOffset].pos;
                lo = ImVec2(std::min(lo.x, p.x), std::min(lo.y, p.y));
                hi = ImVec2(std::max(hi.x, p.x), std::max(hi.y, p.y));
            }
        }
    }
    // A quad is two triangles, hence six indices. A second quad with this texture would make
    // twelve.
    EXPECT_EQ(indices, 6u);
    EXPECT_FLOAT_EQ(hi.x - lo.x, 206.0f);
    EXPECT_FLOAT_EQ(hi.y - lo.y, 52.0f);
    EXPECT_GE(CountImGuiTextures(), 2u);
}
