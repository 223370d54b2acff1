// Script sprites: the list runs newest first, textures and atlas
// descriptions load from a resource list (a missing or unreadable one is a
// failure that keeps the old texture), quads keep their colour within 0..1
// and stay within the texture, and the list's clear and delete.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "layout/objects/base/layout_resources.h"
#include "platform/encoding/utf.h"
#include "platform/paint/bitmap.h"
#include "render/image_atlas.h"
#include "render/texture.h"
#include "support/test_home.h"
#include "viewer/script_sprite.h"

namespace kzr_test {

// PNG bytes of a width x height picture of one colour (0xAARRGGBB).
std::vector<std::uint8_t> SolidPng(int width, int height, std::uint32_t argb)
{
    platform::Bitmap bitmap(width, height);
    for (int y = 0; y < height; ++y) {
        // Rows are found through the stride, not width * 4, so the fill stays right if the bitmap
        // pads its rows.
        std::uint8_t* row = bitmap.Bits() + y * bitmap.Stride();
        for (int x = 0; x < width; ++x) {
            // The bytes go in as blue, green, red, alpha, lowest byte of argb first: 0xFFFF0000 is
            // stored as 00 00 FF FF, an opaque red.
            row[4 * x + 0] = std::uint8_t(argb);
            row[4 * x + 1] = std::uint8_t(argb >> 8);
            row[4 * x + 2] = std::uint8_t(argb >> 16);
            row[4 * x + 3] = std::uint8_t(argb >> 24);
        }
    }
    // Each call writes to the same file name, so the bytes are read back before returning and a
    // later picture can't change an earlier one.
    const std::filesystem::path path = TestHome() / "sprite.png";
    // EXPECT rather than ASSERT, since ASSERT can only be used in a function that returns void.
    EXPECT_EQ(bitmap.SavePng(platform::Utf8ToUtf16(path.string())), 0);
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

namespace {

// Holds one sprite list, known only by its head, and the resources the sprites load from. Create
// and DeleteAll both change head, so a test must pass this member itself and not a copy.
class ScriptSprite : public ::testing::Test {
protected:
    // Frees whatever sprites a test leaves behind. The list may already be empty here, as after a
    // test that calls DeleteAll itself, and head is then null.
    ~ScriptSprite() override { CKZRSprite::DeleteAll(head); }

    std::int32_t AddResource(std::int32_t kind, const std::string& bytes, const std::u16string& name = u"")
    {
        COptionResource* r = resources.AddNew();
        r->SetName(name);
        r->SetData(kind, bytes.data(), bytes.size());
        return r->id;
    }
    std::int32_t AddPng(int width, int height, const std::u16string& name = u"")
    {
        const std::vector<std::uint8_t> png = SolidPng(width, height, 0xFFFF0000u);
        return AddResource(kResourcePng, std::string(png.begin(), png.end()), name);
    }
    // The corners run row by row, not round the edge, so the last one is diagonally opposite the
    // first. The array is static so that the returned pointer outlives the call.
    static Sprite2DPoint* Corners()
    {
        static Sprite2DPoint corners[4] = {{0, 0}, {10, 0}, {0, 10}, {10, 10}};
        return corners;
    }

    CLinkTree* head = nullptr;
    COptionResourceList resources;
};

TEST_F(ScriptSprite, TheNewestSpriteIsFirstAndDeleteAllEmptiesTheList)
{
    CKZRSprite* first = CKZRSprite::Create(head, nullptr);
    CKZRSprite* second = CKZRSprite::Create(head, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(head, second);
    EXPECT_EQ(second->NextSprite(), first);
    EXPECT_EQ(first->GetLayer(), 1);
    EXPECT_EQ(first->GetBatch()->GetCapacity(), 256);
    EXPECT_EQ(first->GetTexture(), nullptr);
    CKZRSprite::DeleteAll(head);
    EXPECT_EQ(head, nullptr);
}

TEST_F(ScriptSprite, TexturesLoadFromPicturesOnlyAndAFailureKeepsTheOldOne)
{
    CKZRSprite* sprite = CKZRSprite::Create(head, nullptr);
    const std::int32_t small = AddPng(4, 2, u"small.png");
    const std::int32_t wide = AddPng(16, 8);
    const std::int32_t text = AddResource(kResourceText, "not a picture");

    // 999 is an id the list has not given out, while text is a resource that exists but holds no
    // picture. Both must fail before any texture is set.
    EXPECT_FALSE(sprite->LoadTexture(resources, 999));
    EXPECT_FALSE(sprite->LoadTexture(resources, text));
    EXPECT_EQ(sprite->GetTexture(), nullptr);

    ASSERT_TRUE(sprite->LoadTexture(resources, wide));
    EXPECT_EQ(sprite->GetBatch()->GetTextureWidth(), 16.0f);
    EXPECT_EQ(sprite->GetBatch()->GetTextureHeight(), 8.0f);
    // Comparing the pointer shows that a failed load neither drops the old texture nor builds it
    // anew. The batch must keep its width of 16 too, as it checks quads against that size.
    const CXTexture* kept = sprite->GetTexture();
    EXPECT_FALSE(sprite->LoadTexture(resources, text));
    EXPECT_FALSE(sprite->LoadTextureByName(resources, u"missing.png"));
    EXPECT_EQ(sprite->GetTexture(), kept);
    EXPECT_EQ(sprite->GetBatch()->GetTextureWidth(), 16.0f);

    // A load that succeeds does replace the texture, and the batch's size follows it from 16 to 4.
    ASSERT_TRUE(sprite->LoadTextureByName(resources, u"small.png"));
    EXPECT_EQ(sprite->GetTexture()->GetId(), small);
    EXPECT_EQ(sprite->GetBatch()->GetTextureWidth(), 4.0f);
}

TEST_F(ScriptSprite, QuadsKeepColourInRangeAndTextureCoordinatesWithinTheTexture)
{
    CKZRSprite* sprite = CKZRSprite::Create(head, nullptr);
    // Three of the four channels lie out of range: 1.5 and 2.0 must come out as 1, -0.2 as 0, and
    // 0.5 must pass unchanged.
    const float colour[4] = {1.5f, -0.2f, 0.5f, 2.0f};
    sprite->AddQuad(Corners(), {0, 0}, {16, 8}, colour); // no texture yet
    EXPECT_EQ(sprite->GetBatch()->GetCount(), 0);
    ASSERT_TRUE(sprite->LoadTexture(resources, AddPng(16, 8)));

    struct Case {
        Sprite2DPoint uv1, uv2;
        bool added;
    };
    // Coordinates are in pixels of the 16 x 8 texture and the limits are inclusive: 16 and 8 pass,
    // 17 and 9 don't. One negative value in either pair rejects the whole quad.
    const Case cases[] = {
        {{0, 0}, {16, 8}, true},  // the texture's full width and height
        {{0, 0}, {17, 8}, false}, // one pixel beyond the width
        {{0, 0}, {16, 9}, false}, // beyond the height
        {{-1, 0}, {4, 4}, false}, // negative
        {{4, 4}, {2, -0.5f}, false}, {{16, 8}, {0, 0}, true},
    };
    // The batch is not emptied between cases, so the count runs on: 1 after the first case, still
    // 1 through the four rejected ones, 2 after the last.
    int expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.uv1.x << "," << c.uv1.y << " " << c.uv2.x << "," << c.uv2.y);
        sprite->AddQuad(Corners(), c.uv1, c.uv2, colour);
        expected += c.added ? 1 : 0;
        EXPECT_EQ(sprite->GetBatch()->GetCount(), expected);
    }
    const Sprite2DVertex& v = sprite->GetBatch()->GetVertices()[0];
    EXPECT_EQ(v.r, 1.0f);
    EXPECT_EQ(v.g, 0.0f);
    EXPECT_EQ(v.b, 0.5f);
    EXPECT_EQ(v.a, 1.0f);
    // Pixels become fractions of the texture: the first quad's last corner lies at 16 of 16, which
    // gives 1.
    EXPECT_EQ(sprite->GetBatch()->GetVertices()[3].u, 1.0f);

    // Two quads are already in the batch, so 254 of these 300 fit and the other 46 are dropped.
    for (int i = 0; i < 300; ++i)
        sprite->AddQuad(Corners(), {0, 0}, {1, 1}, colour);
    EXPECT_EQ(sprite->GetBatch()->GetCount(), 256); // a full batch takes no more

    // Every frame starts with empty batches.
    CKZRSprite* blank = CKZRSprite::Create(head, nullptr);
    // The new sprite is now the head, so the clear has to go on down the list to reach the filled
    // one.
    CKZRSprite::ClearAll(head);
    EXPECT_EQ(sprite->GetBatch()->GetCount(), 0);
    EXPECT_EQ(blank->GetBatch()->GetCount(), 0);
}

TEST_F(ScriptSprite, ClustersNeedAnAtlasDescriptionButNotTheirTexture)
{
    CKZRSprite* sprite = CKZRSprite::Create(head, nullptr);
    const std::int32_t atlas = AddResource(kResourceJson, R"({"PNG":{"pagedx":64,"pagedy":64,"data":[]}})",
                                           u"atlas.json");
    const std::int32_t broken = AddResource(kResourceJson, "{\"PNG\": [1, 2");
    const std::int32_t wrongKind = AddResource(kResourceJson, "{\"PNG\": \"text\"}");
    const std::int32_t noPng = AddResource(kResourceJson, "{\"cells\": []}");

    EXPECT_TRUE(sprite->LoadCluster(resources, atlas, 999)); // the texture is missing: still true
    EXPECT_NE(sprite->GetAtlas(), nullptr);
    EXPECT_EQ(sprite->GetTexture(), nullptr);
    // JSON cut short, a PNG entry of the wrong type, no PNG entry, and an id that doesn't exist.
    for (std::int32_t id : {broken, wrongKind, noPng, 998}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(sprite->LoadCluster(resources, id, 999));
    }
    // Unlike a texture, an atlas is not kept when a later load fails: the good one loaded above is
    // gone.
    EXPECT_EQ(sprite->GetAtlas(), nullptr);
}

} // namespace
} // namespace kzr_test
