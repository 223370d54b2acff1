/*
 * Checks the in-memory picture class, the PNG and BMP helpers for platform bitmaps, and the loader
 * for image sections with true colour or palette pixels. Pixels are raw bytes in rows padded to
 * four bytes, and an order flag says whether a pixel starts with blue (0) or red (1); copying
 * compares the flags of both pictures and swaps where they differ. The tests write and read those
 * bytes directly through two small helpers, so they see the memory layout and not only the class's
 * own view of it. Section images end up in the same picture class, with black turned transparent.
 */
#include "core/image/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "core/image/bitmap_utils.h"
#include "core/image/palette_image.h"
#include "platform/paint/bitmap.h"
#include "support/test_home.h"

namespace {

// Gives the pixel's bytes in memory order, so the result has three entries for 24 bits and four
// for 32, and red and blue stand as the order flag says. The coordinates are not checked.
std::vector<int> PixelAt(const CGPicture& p, int x, int y)
{
    const int bytes = p.GetBitsPerPixel() / 8;
    const std::uint8_t* d = p.GetPixels() + y * p.GetStride() + x * bytes;
    return std::vector<int>(d, d + bytes);
}

// Writes as many bytes as the caller passes, whatever the depth, so the list must match the pixel
// size or it runs into the next pixel.
void SetPixel(CGPicture& p, int x, int y, std::vector<int> bytes)
{
    std::uint8_t* d = p.GetPixels() + y * p.GetStride() + x * (p.GetBitsPerPixel() / 8);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        d[i] = std::uint8_t(bytes[i]);
}

TEST(Picture, CreateSizesRowsToFourBytesAndRecordsTheRealDepth)
{
    // The row size is width times pixel bytes, rounded up to a multiple of four: 10 * 3 = 30
    // becomes 32, 10 becomes 12, 3 * 3 = 9 becomes 12, while 20 and 40 stay as they are.
    struct Case {
        int width, height, depth, stride;
    } cases[] = {{10, 2, 24, 32}, {10, 2, 8, 12}, {10, 2, 16, 20}, {10, 2, 32, 40}, {3, 1, 24, 12}};
    for (const Case& c : cases) {
        CGPicture p;
        ASSERT_EQ(p.Create(c.width, c.height, c.depth), S_OK);
        EXPECT_EQ(p.GetStride(), c.stride) << c.depth;
        EXPECT_EQ(p.GetByteSize(), std::size_t(c.stride * c.height));
        // A picture made at 8 or 24 bits says so, so readers walk it with
        // the pixel size its rows were laid out for.
        EXPECT_EQ(p.GetBitsPerPixel(), c.depth);
        EXPECT_EQ(p.GetRGBOrder(), 0);
        for (std::size_t i = 0; i < p.GetByteSize(); ++i)
            ASSERT_EQ(p.GetPixels()[i], 0);
    }
}

TEST(Picture, AllocateRefusesOtherDepthsAndHugeSizes)
{
    CGPicture p;
    // The depth of 12 is refused, yet width and height are already recorded; only HasPixels tells
    // whether there is memory behind them.
    EXPECT_EQ(p.Allocate(5, 6, 12), E_FAIL);
    EXPECT_EQ(p.GetWidth(), 5);
    EXPECT_EQ(p.GetHeight(), 6);
    EXPECT_EQ(p.Allocate(-1, 6, 32), E_FAIL);
    // 65535 * 65535 * 4 is about 17 thousand million bytes, more than 32 bits can count, so the
    // size must not wrap to a small allocation.
    EXPECT_EQ(p.Allocate(65535, 65535, 32), E_FAIL);
    EXPECT_FALSE(p.HasPixels());
}

TEST(Picture, CopyBetweenOrdersSwapsRedAndBlue)
{
    CGPicture rgba, bgra, same;
    ASSERT_EQ(rgba.Create(1, 1, 32), S_OK);
    rgba.SetRGBOrder(1);
    SetPixel(rgba, 0, 0, {10, 20, 30, 40});
    ASSERT_EQ(bgra.Create(1, 1, 32), S_OK);
    // The flags differ (1 in the source, 0 in the target), so bytes 0 and 2 change places. Green
    // and alpha stay, and the target keeps its own flag.
    ASSERT_EQ(bgra.Draw(0, 0, rgba, 0, 1.0f), S_OK);
    EXPECT_EQ(PixelAt(bgra, 0, 0), (std::vector<int>{30, 20, 10, 40}));
    EXPECT_EQ(bgra.GetRGBOrder(), 0);
    ASSERT_EQ(same.Create(1, 1, 32), S_OK);
    same.SetRGBOrder(1);
    ASSERT_EQ(same.Draw(0, 0, rgba, 0, 1.0f), S_OK);
    EXPECT_EQ(PixelAt(same, 0, 0), (std::vector<int>{10, 20, 30, 40}));
}

TEST(Picture, CopyClipsANegativeStart)
{
    CGPicture source, dest;
    ASSERT_EQ(source.Create(20, 1, 32), S_OK);
    for (int x = 0; x < 20; ++x)
        SetPixel(source, x, 0, {x, 0, 0, 255});
    ASSERT_EQ(dest.Create(100, 1, 32), S_OK);
    // A start of -5 drops the first five source columns: target x shows source x + 5, and 20 - 5 =
    // 15 columns are left to write.
    ASSERT_EQ(dest.Draw(-5, 0, source, 0, 1.0f), S_OK);
    for (int x = 0; x < 15; ++x)
        EXPECT_EQ(PixelAt(dest, x, 0)[0], x + 5) << x;
    // Column 15 is the first one past the copied part and keeps the zeros from Create.
    EXPECT_EQ(PixelAt(dest, 15, 0), (std::vector<int>{0, 0, 0, 0}));
}

TEST(Picture, CopyFromTwentyFourBitsFillsAlphaAndRefusesBadStarts)
{
    CGPicture source, dest;
    ASSERT_EQ(source.Create(4, 4, 24), S_OK);
    SetPixel(source, 1, 1, {1, 2, 3});
    ASSERT_EQ(dest.Create(4, 4, 32), S_OK);
    ASSERT_EQ(dest.Draw(0, 0, source, 0, 1.0f), S_OK);
    EXPECT_EQ(PixelAt(dest, 1, 1), (std::vector<int>{1, 2, 3, 255}));
    // A start exactly at the width, 4 in a 4-pixel picture, is already outside. The next call
    // makes the same check on the source's start.
    EXPECT_EQ(dest.Blit(4, 0, 1, 1, source, 0, 0, 0, 1.0f), E_FAIL);
    EXPECT_EQ(dest.Blit(0, 0, 1, 1, source, 0, 4, 0, 1.0f), E_FAIL);
    // An 8-bit target has no room for colour bytes, so the copy fails and nothing is converted to
    // grey.
    CGPicture grey;
    ASSERT_EQ(grey.Create(4, 4, 8), S_OK);
    EXPECT_EQ(grey.Draw(0, 0, source, 0, 1.0f), E_FAIL);
}

TEST(Picture, FillRectTakesBothCornersInclusive)
{
    CGPicture p;
    ASSERT_EQ(p.Create(5, 5, 32), S_OK);
    // The corners come in reverse order and both belong to the rectangle: 1 to 3 each way is 3 * 3
    // = 9 pixels. A fresh picture has alpha 0, so counting alpha 255 counts the filled ones.
    p.FillRect(3, 3, 1, 1, 16, 16, 16, 255);
    int filled = 0;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            filled += PixelAt(p, x, y)[3] == 255;
    EXPECT_EQ(filled, 9);
    EXPECT_EQ(PixelAt(p, 1, 1), (std::vector<int>{16, 16, 16, 255}));
    p.FillRect(-10, 4, 10, 40, 1, 2, 3, 4); // clipped to the picture
    // The colour is passed as red, green, blue, alpha and stored with blue first, so 1, 2, 3, 4
    // reads back as 3, 2, 1, 4.
    EXPECT_EQ(PixelAt(p, 4, 4), (std::vector<int>{3, 2, 1, 4}));
}

TEST(Picture, FillRectOfAnyWidthWritesOnlyItsPixels)
{
    // Widths around the powers of two the row is built from, a rectangle
    // inside the picture and one reaching past both sides.
    struct Case {
        // The widths are 1, 2, 5 and 34, then the whole picture of 37 by 6. The last one starts at
        // column 40, past the right edge, and must write nothing.
        int x0, y0, x1, y1;
    } cases[] = {{0, 0, 0, 0}, {2, 1, 3, 2}, {1, 0, 5, 3}, {3, 2, 36, 5}, {-4, -4, 100, 100}, {40, 2, 60, 3}};
    for (const Case& c : cases) {
        CGPicture p;
        ASSERT_EQ(p.Create(37, 6, 32), S_OK);
        p.FillRect(c.x0, c.y0, c.x1, c.y1, 10, 20, 30, 40);
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 37; ++x) {
                // The expected area comes from the inclusive corners for each pixel by itself; a
                // stray write left, right, above or below the rectangle fails too.
                const bool inside = x >= c.x0 && x <= c.x1 && y >= c.y0 && y <= c.y1;
                ASSERT_EQ(PixelAt(p, x, y),
                          inside ? (std::vector<int>{30, 20, 10, 40}) : (std::vector<int>{0, 0, 0, 0}))
                    << "rect " << c.x0 << "," << c.y0 << "-" << c.x1 << "," << c.y1 << " at " << x << "," << y;
            }
        }
    }
}

TEST(Picture, CreateOverAnOldPictureClearsEveryByte)
{
    // The second Create asks for less memory than the first, the same, and more. The white fill
    // before it makes any byte that is left over show up.
    for (int width : {3, 8, 20}) {
        CGPicture p;
        ASSERT_EQ(p.Create(8, 8, 32), S_OK);
        p.FillRect(0, 0, 7, 7, 255, 255, 255, 255);
        ASSERT_EQ(p.Create(width, 8, 32), S_OK);
        ASSERT_EQ(p.GetByteSize(), std::size_t(width * 4 * 8));
        for (std::size_t i = 0; i < p.GetByteSize(); ++i)
            ASSERT_EQ(p.GetPixels()[i], 0) << "width " << width << " byte " << i;
    }
}

TEST(Picture, DetectImageTypeNeedsEnoughBytes)
{
    // Two bytes of a JPEG start are too few, three are enough; four bytes of a PNG start are too
    // few, five are enough. Short input gives the unknown type and no read past its end.
    struct Case {
        std::vector<std::uint8_t> bytes;
        int type;
    } cases[] = {
        {{0xFF, 0xD8}, kImageTypeUnknown},
        {{0xFF, 0xD8, 0xFF}, kImageTypeJpeg},
        {{0x42, 0x4D, 0}, kImageTypeBmp},
        {{0x89, 0x50, 0x4E, 0x47}, kImageTypeUnknown},
        {{0x89, 0x50, 0x4E, 0x47, 0x0D}, kImageTypePng},
        {{0x47, 0x49, 0x46, 0x38, 0x39}, kImageTypeGif},
        {{1, 2, 3, 4, 5}, kImageTypeUnknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CGPicture::DetectImageType(c.bytes.data(), c.bytes.size()), c.type);
}

TEST(Picture, SwapBlackAndFlip)
{
    CGPicture p;
    ASSERT_EQ(p.Create(1, 2, 32), S_OK);
    SetPixel(p, 0, 0, {0, 0, 0, 255});
    // One step away from black is enough to keep the pixel opaque.
    SetPixel(p, 0, 1, {1, 0, 0, 255});
    p.BlackToTransparent();
    EXPECT_EQ(PixelAt(p, 0, 0)[3], 0);
    EXPECT_EQ(PixelAt(p, 0, 1)[3], 255);
    // Swapping moves the bytes and turns the flag as well, so the picture still shows the same
    // colours: blue 1 moves from byte 0 to byte 2.
    p.SwapRedBlue();
    EXPECT_EQ(PixelAt(p, 0, 1), (std::vector<int>{0, 0, 1, 255}));
    EXPECT_EQ(p.GetRGBOrder(), 1);
    // With two rows, the flip brings the lower pixel to the top.
    p.FlipVertical();
    EXPECT_EQ(PixelAt(p, 0, 0), (std::vector<int>{0, 0, 1, 255}));
    CGPicture rgb;
    ASSERT_EQ(rgb.Create(1, 1, 24), S_OK);
    rgb.SwapRedBlue();
    EXPECT_EQ(rgb.GetRGBOrder(), 0); // only 32-bit pictures swap
}

TEST(Picture, ScaleFromHalvesAndStaysInsideTheSource)
{
    CGPicture source, dest;
    ASSERT_EQ(source.Create(4, 4, 32), S_OK);
    source.SetRGBOrder(1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            SetPixel(source, x, y, {x, y, 0, 255});
    ASSERT_EQ(dest.Create(2, 2, 32), S_OK);
    // Four source pixels onto two give a step of 2, so target (1, 1) takes source (2, 2). The
    // source's order flag is taken over, as the bytes are copied without a swap.
    ASSERT_EQ(dest.ScaleFrom(source, 0, 0, 4, 4), S_OK);
    EXPECT_EQ(dest.GetRGBOrder(), 1);
    EXPECT_EQ(PixelAt(dest, 1, 0), (std::vector<int>{2, 0, 0, 255}));
    EXPECT_EQ(PixelAt(dest, 1, 1), (std::vector<int>{2, 2, 0, 255}));
    // Starting inside the source but asking past it reads only what is there.
    ASSERT_EQ(dest.ScaleFrom(source, 3, 3, 100, 100), S_OK);
    // From (3, 3) only one source pixel is left, and it is what the first target pixel shows.
    EXPECT_EQ(PixelAt(dest, 0, 0), (std::vector<int>{3, 3, 0, 255}));
    EXPECT_EQ(dest.ScaleFrom(source, 4, 0, 2, 2), E_FAIL);
    CGPicture rgb;
    ASSERT_EQ(rgb.Create(2, 2, 24), S_OK);
    EXPECT_EQ(rgb.ScaleFrom(source, 0, 0, 4, 4), E_FAIL);
}

TEST(Picture, PutRowsOutsideThePictureAreDropped)
{
    CGPicture p;
    ASSERT_EQ(p.Create(4, 4, 32), S_OK);
    const std::uint8_t grey[4] = {9, 9, 9, 9};
    // Two columns from x = 3 would need column 4, so the whole block is dropped and not clipped:
    // even (3, 3), which lies inside, stays zero.
    p.PutGreyRows(3, 3, 2, 2, grey, 2);
    EXPECT_EQ(PixelAt(p, 3, 3), (std::vector<int>{0, 0, 0, 0}));
    p.PutGreyRows(2, 2, 2, 2, grey, 2);
    // The grey value goes into all four bytes, alpha included.
    EXPECT_EQ(PixelAt(p, 3, 3), (std::vector<int>{9, 9, 9, 9}));
}

TEST(Picture, PngRoundTripThroughFileAndMemory)
{
    platform::Bitmap bitmap(3, 2);
    std::uint8_t* bits = bitmap.Bits();
    bits[0] = 0, bits[1] = 0, bits[2] = 0, bits[3] = 255; // opaque black
    bits[4] = 1, bits[5] = 0, bits[6] = 0, bits[7] = 255; // blue 1
    // Only the alpha of pure black changes, and it changes in the bitmap itself, so the file saved
    // below already has the transparent pixel.
    MakeBlackTransparent(bitmap);
    EXPECT_EQ(bits[3], 0);
    EXPECT_EQ(bits[7], 255);
    const std::u16string path = (kzr_test::TestHome() / "round.png").u16string();
    // The save helpers return 0 for success, unlike the HRESULT-style codes of the picture class.
    ASSERT_EQ(SaveBitmapAsPng(bitmap, path), 0);
    CGPicture p;
    ASSERT_EQ(p.LoadFromFile(path), S_OK);
    EXPECT_EQ(p.GetWidth(), 3);
    EXPECT_EQ(p.GetHeight(), 2);
    EXPECT_EQ(p.GetBitsPerPixel(), 32);
    EXPECT_EQ(p.GetRGBOrder(), 0);
    EXPECT_EQ(PixelAt(p, 1, 0), (std::vector<int>{1, 0, 0, 255}));

    const std::u16string bmpPath = (kzr_test::TestHome() / "round.bmp").u16string();
    EXPECT_EQ(SaveBitmapAsBmp(bitmap, bmpPath), 0);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(bmpPath)));
}

TEST(Picture, SavingIntoAMissingFolderReportsAnError)
{
    platform::Bitmap bitmap(2, 2);
    const std::u16string path = (kzr_test::TestHome() / "no-such-folder" / "x.png").u16string();
    EXPECT_NE(SaveBitmapAsPng(bitmap, path), 0);
}

TEST(Picture, UndecodableBytesGiveAnEmptyPicture)
{
    const std::uint8_t junk[] = {1, 2, 3, 4, 5, 6};
    CGPicture p;
    // Bytes that cannot be decoded still give S_OK, with an empty picture. A caller has to ask
    // HasPixels; only missing input gives an error code.
    EXPECT_EQ(p.LoadFromMemory(junk, sizeof junk), S_OK);
    EXPECT_EQ(p.GetWidth(), 0);
    EXPECT_FALSE(p.HasPixels());
    EXPECT_EQ(p.LoadFromMemory(nullptr, 0), E_FAIL);
    // The bitmap helper likewise returns an object and not null; its IsNull and Status carry the
    // failure.
    auto bitmap = CreateBitmapFromMemory(junk, sizeof junk);
    ASSERT_TRUE(bitmap);
    EXPECT_TRUE(bitmap->IsNull());
    EXPECT_NE(bitmap->Status(), 0);
}

TEST(Picture, ImageResourcesComeFromTheLookup)
{
    // With no lookup set, each name is simply not found.
    EXPECT_EQ(LoadImageResource(u"IDB_TOOL", u"PNG"), nullptr);
    platform::Bitmap bitmap(2, 2);
    const std::u16string path = (kzr_test::TestHome() / "res.png").u16string();
    ASSERT_EQ(SaveBitmapAsPng(bitmap, path), 0);
    // The lookup captures the path by reference, so it must be taken out again before this test
    // returns, which the last line does.
    SetImageResourceLookup([&](const std::u16string& name, const std::u16string&, std::vector<unsigned char>& bytes) {
        if (name != u"IDB_TOOL")
            return false;
        const std::vector<char> file = [&] {
            std::FILE* f = std::fopen(std::filesystem::path(path).c_str(), "rb");
            // One read takes up to 4096 bytes, and the vector then shrinks to what was read.
            std::vector<char> data(4096);
            data.resize(std::fread(data.data(), 1, data.size(), f));
            std::fclose(f);
            return data;
        }();
        bytes.assign(file.begin(), file.end());
        return true;
    });
    auto image = LoadImageResource(u"IDB_TOOL", u"PNG");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Width(), 2);
    EXPECT_EQ(LoadImageResource(u"IDB_OTHER", u"PNG"), nullptr);
    SetImageResourceLookup(nullptr);
}

// [SECTION] image sections

std::vector<std::uint8_t> TrueColourSection(int rowLengthValue, int height, std::vector<std::uint8_t> pixels)
{
    // Made at its full size: appending the pixels to the 20 header bytes
    // with insert() draws a false -Warray-bounds from gcc 12 (its range
    // tracking through the inlined vector growth), which CI's -Werror stops.
    std::vector<std::uint8_t> s(20 + pixels.size(), 0);
    // Byte 4 picks the kind of section: 3 here leads to 24-bit pixels, 1 in the palette test to
    // 8-bit indices with a colour table.
    s[4] = 3;
    s[12] = 7; // x
    s[14] = 9; // y
    // Only the low bytes of row length and height are set, so both must stay below 256.
    s[16] = std::uint8_t(rowLengthValue);
    s[18] = std::uint8_t(height);
    std::copy(pixels.begin(), pixels.end(), s.begin() + 20);
    return s;
}

TEST(PaletteImage, TrueColourSectionWidthAndBlackTransparency)
{
    // The row length counts 16-bit units: 30 of them are 60 bytes, which is 20 pixels of three
    // bytes.
    std::vector<std::uint8_t> pixels(20 * 3, 0);
    pixels[3] = 10, pixels[4] = 20, pixels[5] = 30; // second pixel
    const auto section = TrueColourSection(30, 1, pixels);
    CPaletteImage image;
    ASSERT_TRUE(image.Load(section.data(), section.size()));
    EXPECT_EQ(image.GetWidth(), 20);
    EXPECT_EQ(image.GetDepth(), 24);
    EXPECT_EQ(image.GetX(), 7);
    EXPECT_EQ(image.GetY(), 9);
    const CGPicture& p = *image.GetPicture();
    EXPECT_EQ(PixelAt(p, 0, 0), (std::vector<int>{0, 0, 0, 0}));
    // The section stores red first, so 10, 20, 30 comes out as 30, 20, 10 with full alpha; the
    // black pixel before it got alpha 0.
    EXPECT_EQ(PixelAt(p, 1, 0), (std::vector<int>{30, 20, 10, 255}));

    CGPicture target;
    ASSERT_EQ(target.Create(32, 16, 32), S_OK);
    // DrawTo uses the section's own position (7, 9), which puts the second pixel at (8, 9).
    image.DrawTo(target);
    EXPECT_EQ(PixelAt(target, 8, 9), (std::vector<int>{30, 20, 10, 255}));
}

TEST(PaletteImage, PaletteEntriesAndIndexedPixels)
{
    // 20 header bytes and 256 entries of two bytes reach 532. Twelve more bytes, with width and
    // height in the last four, bring the pixels to 544.
    std::vector<std::uint8_t> s(544, 0);
    s[4] = 1;
    auto putEntry = [&s](int index, int value) {
        s[20 + index * 2] = std::uint8_t(value);
        s[21 + index * 2] = std::uint8_t(value >> 8);
    };
    // An entry has five bits for each colour, red on top. Times 8, 31 gives 248 and 2 gives 16,
    // but this entry of ones reads as 16 and not 8. An entry of zero is transparent.
    putEntry(1, 0x0421);                // 1 in every field
    putEntry(2, (31 << 10) | (2 << 5)); // 248, 16, 0
    s[540] = 2;                         // width
    s[542] = 1;                         // height
    // One row of two pixels: the second pixel shows entry 2, which stands in the third byte.
    s.insert(s.end(), {1, 0, 2, 0});
    CPaletteImage image;
    ASSERT_TRUE(image.Load(s.data(), s.size()));
    EXPECT_EQ(image.GetDepth(), 8);
    const std::uint8_t* palette = image.GetPalette();
    EXPECT_EQ((std::vector<int>(palette + 4, palette + 8)), (std::vector<int>{16, 16, 16, 255}));
    EXPECT_EQ((std::vector<int>(palette + 0, palette + 4)), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ((std::vector<int>(palette + 8, palette + 12)), (std::vector<int>{248, 16, 0, 255}));

    CGPicture target;
    ASSERT_EQ(target.Create(4, 1, 32), S_OK); // B, G, R, A
    image.DrawTo(target);
    EXPECT_EQ(PixelAt(target, 1, 0), (std::vector<int>{0, 16, 248, 255}));
}

TEST(PaletteImage, ShortSectionsAndOtherModesAreRefused)
{
    std::vector<std::uint8_t> pixels(20 * 3, 0);
    auto section = TrueColourSection(30, 2, pixels); // says two rows, has one
    CPaletteImage image;
    EXPECT_FALSE(image.Load(section.data(), section.size()));
    section = TrueColourSection(30, 1, pixels);
    // The size fits again, so this refusal comes from the mode byte alone.
    section[4] = 2;
    EXPECT_FALSE(image.Load(section.data(), section.size()));
    std::vector<std::uint8_t> palette(544, 0);
    palette[4] = 1;
    // 200 by 200 pixels are announced with none behind the header. The call after it passes 100
    // bytes, which end inside the colour table.
    palette[540] = 200;
    palette[542] = 200;
    EXPECT_FALSE(image.Load(palette.data(), palette.size()));
    EXPECT_FALSE(image.Load(palette.data(), 100));
    // None of the loads above succeeded, so no half-made picture may be left behind.
    EXPECT_EQ(image.GetPicture(), nullptr);
}

} // namespace
