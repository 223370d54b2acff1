// Layout resources as textures of a run: the image kind of encoded bytes,
// one cache for lookups by id and by name, each picture decoded once and
// flipped, and resources that make no picture giving none (and no entry).
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "layout/objects/base/layout_resources.h"
#include "platform/encoding/utf.h"
#include "platform/paint/bitmap.h"
#include "render/texture.h"
#include "support/test_home.h"
#include "viewer/view_res_texture.h"

namespace {

TEST(ImageKindOf, TellsPicturesByTheirFirstBytes)
{
    struct Case {
        std::vector<std::uint8_t> bytes;
        int kind;
    };
    // Kind 0 means no known picture. A matching start is not enough, as at least one more byte has
    // to follow: {0x42, 0x4D, 0x00} is kind 1, {0x42, 0x4D} is 0. For kind 3 the fourth byte
    // matters too: 0x38 is taken, 0x37 is not.
    const Case cases[] = {
        {{0xFF, 0xD8, 0xFF}, 1},
        {{0x42, 0x4D, 0x00}, 1},
        {{0x42, 0x4D}, 0}, // more than two bytes are needed
        {{0xFF, 0xD8}, 0},
        {{0x89, 0x50, 0x4E, 0x47, 0x0D}, 2},
        {{0x89, 0x50, 0x4E, 0x47}, 0}, // more than four bytes are needed
        {{0x47, 0x49, 0x46, 0x38, 0x39}, 3},
        {{0x47, 0x49, 0x46, 0x37, 0x39}, 0},
        {{0x00, 0x01, 0x02, 0x03, 0x04}, 0},
        {{}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        // For the empty case data() may be null, so the length has to be tested before any byte is
        // read.
        EXPECT_EQ(ImageKindOf(c.bytes.data(), c.bytes.size()), c.kind);
    }
}

// A 2 x 2 PNG: top row red, bottom row blue.
std::vector<std::uint8_t> TwoRowPng()
{
    platform::Bitmap bitmap(2, 2);
    for (int y = 0; y < 2; ++y) {
        // Rows are stepped by the stride, which may be larger than the 8 bytes of two pixels.
        std::uint8_t* row = bitmap.Bits() + y * bitmap.Stride();
        for (int x = 0; x < 2; ++x) {
            row[x * 4 + 0] = y ? 255 : 0; // B
            row[x * 4 + 1] = 0;
            row[x * 4 + 2] = y ? 0 : 255; // R
            row[x * 4 + 3] = 255;
        }
    }
    const auto path = kzr_test::TestHome() / "two_rows.png";
    EXPECT_EQ(bitmap.SavePng(platform::Utf8ToUtf16(path.string())), 0);
    // Binary mode matters: a text stream may translate line ends and so damage the PNG.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ViewResTextureListTest : public ::testing::Test {
protected:
    // Raw pixels also need width, height and bitsPerPixel, which the caller sets on the returned
    // item before the first lookup.
    COptionResource* Add(std::int32_t kind, const std::u16string& name, const std::vector<std::uint8_t>& bytes)
    {
        COptionResource* item = resources.AddNew();
        item->SetName(name);
        item->SetData(kind, bytes.data(), bytes.size());
        return item;
    }

    COptionResourceList resources;
    // Declared after `resources`, so it is destroyed first, while the list it points to still
    // exists.
    CViewResTextureList textures;
    void SetUp() override { textures.SetResourceList(&resources); }
};

TEST_F(ViewResTextureListTest, IdAndNameShareOneCacheAndDecodeOnce)
{
    const COptionResource* png = Add(kResourcePng, u"sign", TwoRowPng());
    // Looked up by name first and by id afterwards: getting the same pointer shows that both ways
    // reach one entry.
    CXTexture* byName = textures.FindTextureByName(u"sign");
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(textures.FindTexture(png->id), byName);
    EXPECT_EQ(textures.FindTexture(png->id), byName);
    EXPECT_EQ(textures.FindTextureByName(u"sign"), byName);
    EXPECT_EQ(textures.GetDecodeCount(), 1);
    EXPECT_EQ(textures.GetCount(), 1);
    // The texture carries the list's constant id, not the resource's own.
    EXPECT_EQ(byName->GetId(), CViewResTextureList::kTextureId);

    // Rows are flipped: the picture's first row is the image's bottom row.
    const CGPicture& picture = byName->GetPicture();
    ASSERT_EQ(picture.GetWidth(), 2);
    ASSERT_EQ(picture.GetHeight(), 2);
    const std::uint8_t* first = picture.GetPixels();
    const std::uint8_t* last = first + picture.GetStride();
    // Order 1 has red at byte 0 and blue at byte 2; otherwise they change places, which 2 - red
    // covers for both.
    const int red = picture.GetRGBOrder() == 1 ? 0 : 2, blue = 2 - red;
    EXPECT_EQ(first[blue], 255);
    EXPECT_EQ(first[red], 0);
    EXPECT_EQ(last[red], 255);
    EXPECT_EQ(last[blue], 0);

    // Clear empties the cache but not the decode counter, so the next lookup brings it to 2.
    // `byName` and `picture` belong to the dropped entry and are not read after this.
    textures.Clear();
    EXPECT_EQ(textures.GetCount(), 0);
    EXPECT_NE(textures.FindTexture(png->id), nullptr);
    EXPECT_EQ(textures.GetDecodeCount(), 2);
}

TEST_F(ViewResTextureListTest, RawPixelsOfTheStoredSizeMakeAFlippedTexture)
{
    // 1 x 2 pixels of 32 bits are exactly these 8 bytes. The rows {1, 2, 3, 4} and {5, 6, 7, 8}
    // change places, while the bytes within each row keep their order.
    COptionResource* raw = Add(kResourceTexture, u"raw", {1, 2, 3, 4, 5, 6, 7, 8});
    raw->width = 1;
    raw->height = 2;
    raw->bitsPerPixel = 32;
    CXTexture* texture = textures.FindTexture(raw->id);
    ASSERT_NE(texture, nullptr);
    const std::uint8_t* pixels = texture->GetPicture().GetPixels();
    EXPECT_EQ(std::vector<std::uint8_t>(pixels, pixels + 8), (std::vector<std::uint8_t>{5, 6, 7, 8, 1, 2, 3, 4}));
}

TEST_F(ViewResTextureListTest, ResourcesThatMakeNoPictureGiveNullAndNoEntry)
{
    // One byte short of the 8 that the size calls for; the next resource has 4 too many. Both are
    // refused, so the length has to match exactly.
    COptionResource* shortRaw = Add(kResourceTexture, u"short", {1, 2, 3, 4, 5, 6, 7});
    shortRaw->width = 1;
    shortRaw->height = 2;
    shortRaw->bitsPerPixel = 32;
    COptionResource* longRaw = Add(kResourceTexture, u"long", std::vector<std::uint8_t>(12, 9));
    longRaw->width = 1;
    longRaw->height = 2;
    longRaw->bitsPerPixel = 32;
    COptionResource* hugeRaw = Add(kResourceTexture, u"huge", std::vector<std::uint8_t>(8, 9));
    // Width x height x 4 bytes is 2^64 - 2^34 + 4, too large for a signed 64-bit number, so the
    // size check must hold without relying on that product.
    hugeRaw->width = 0x7FFFFFFF;
    hugeRaw->height = 0x7FFFFFFF;
    hugeRaw->bitsPerPixel = 32;
    // Starts like a PNG but holds no picture.
    Add(kResourcePng, u"broken", {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0});
    Add(kResourcePng, u"gif7", {0x47, 0x49, 0x46, 0x37, 0x61, 0, 0});
    // Two bytes are too few to be told as a picture, whatever kind the resource was stored with.
    Add(kResourceBmp, u"twobytes", {0x42, 0x4D});
    Add(kResourceText, u"text", {'a', 'b', 'c'});
    Add(kResourceWave, u"empty", {});

    for (const char16_t* name :
         {u"short", u"long", u"huge", u"broken", u"gif7", u"twobytes", u"text", u"empty", u"missing"}) {
        SCOPED_TRACE(platform::Utf16ToUtf8(name));
        EXPECT_EQ(textures.FindTextureByName(name), nullptr);
    }
    EXPECT_EQ(textures.FindTexture(999), nullptr);
    // None of the ten failed lookups, nine by name and one by id, may leave an entry behind.
    EXPECT_EQ(textures.GetCount(), 0);
}

} // namespace
