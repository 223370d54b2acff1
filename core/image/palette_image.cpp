/*
 * Reads one image section, whose mode bits choose between 3-byte true colour and palette pixels,
 * and keeps the result as a CGPicture with its target position. Both decoders check the sizes
 * against the section, create the picture, fill it and finish with Keep. A Load that returns false
 * therefore leaves the earlier picture, position and palette in place. DrawTo hands true colour to
 * CGPicture::Blit and resolves palette indices itself.
 */
#include "core/image/palette_image.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kModeOffset = 4;
// Position and size take bytes 12 to 19, and the pixels follow.
constexpr std::size_t kTrueColourHeader = 20;
constexpr std::size_t kPaletteOffset = 20;
// The 256 two-byte palette entries end at byte 532; position and size take bytes 536 to 543, and
// the pixels follow.
constexpr std::size_t kPaletteHeader = 544;

// Puts the low byte first, whatever the byte order of the machine.
int ReadU16(const std::uint8_t* p)
{
    return int(p[0]) | int(p[1]) << 8;
}

// A 5-bit field scaled to 8 bits; 8 (from 1) is lifted to 16 so that the
// darkest non-black level stays visibly apart from black.
std::uint8_t PaletteLevel(int field)
{
    const int value = field * 8;
    return std::uint8_t(value == 8 ? 16 : value);
}

} // namespace

CPaletteImage::CPaletteImage()
{
    std::memset(m_palette, 0, sizeof m_palette);
}

bool CPaletteImage::Load(const std::uint8_t* section, std::size_t size)
{
    if (!section || size < kModeOffset + 4)
        return false;
    // Only the two lowest bits choose the mode; the rest of the byte is ignored.
    const int mode = int(section[kModeOffset]) & 3;
    if (mode == 3)
        return LoadTrueColour(section, size);
    if (mode == 1)
        return LoadPalette(section, size);
    return false;
}

bool CPaletteImage::LoadTrueColour(const std::uint8_t* section, std::size_t size)
{
    if (size < kTrueColourHeader)
        return false;
    const int x = ReadU16(section + 12);
    const int y = ReadU16(section + 14);
    // Twice the stored field is the row length in bytes, at 3 bytes a pixel: 150 means 300 bytes,
    // so 100 pixels.
    const int width = 2 * ReadU16(section + 16) / 3;
    const int height = ReadU16(section + 18);
    const std::size_t pixelBytes = std::size_t(width) * 3u * std::size_t(height);
    // The header check above keeps this subtraction from wrapping below zero.
    if (pixelBytes > size - kTrueColourHeader)
        return false;
    auto picture = std::make_unique<CGPicture>();
    if (picture->Create(width, height, 32) != S_OK)
        return false;
    const std::uint8_t* s = section + kTrueColourHeader;
    for (int row = 0; row < height; ++row) {
        std::uint8_t* d = picture->GetPixels() + std::size_t(row) * std::size_t(picture->GetStride());
        for (int col = 0; col < width; ++col, s += 3, d += 4) {
            // The first and third bytes change places between section and picture.
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            d[3] = (s[0] | s[1] | s[2]) ? 255 : 0; // black is transparent
        }
    }
    Keep(std::move(picture), 24, x, y, width, height);
    return true;
}

bool CPaletteImage::LoadPalette(const std::uint8_t* section, std::size_t size)
{
    if (size < kPaletteHeader)
        return false;
    const int x = ReadU16(section + 536);
    const int y = ReadU16(section + 538);
    const int width = ReadU16(section + 540);
    const int height = ReadU16(section + 542);
    const std::size_t pixelBytes = std::size_t(width) * 2u * std::size_t(height);
    if (pixelBytes > size - kPaletteHeader)
        return false;
    auto picture = std::make_unique<CGPicture>();
    if (picture->Create(width, height, 8) != S_OK)
        return false;
    for (int i = 0; i < 256; ++i) {
        // An entry holds three 5-bit fields, the highest going to the first byte: 31744 / 1024 =
        // 31, which becomes level 248.
        const int e = ReadU16(section + kPaletteOffset + std::size_t(i) * 2u);
        std::uint8_t* entry = m_palette + i * 4;
        entry[0] = PaletteLevel((e / 1024) % 32);
        entry[1] = PaletteLevel((e / 32) % 32);
        entry[2] = PaletteLevel(e % 32);
        // An entry with all three levels 0 is transparent, as black is in true colour.
        entry[3] = (entry[0] | entry[1] | entry[2]) ? 255 : 0;
    }
    // Each pixel is a 16-bit value whose low byte indexes the palette.
    const std::uint8_t* s = section + kPaletteHeader;
    for (int row = 0; row < height; ++row) {
        std::uint8_t* d = picture->GetPixels() + std::size_t(row) * std::size_t(picture->GetStride());
        for (int col = 0; col < width; ++col, s += 2)
            d[col] = s[0];
    }
    Keep(std::move(picture), 8, x, y, width, height);
    return true;
}

// Takes ownership of the picture. Called last, once nothing can fail any more. The depth is that
// of the section: true colour records 24 though its picture has 32 bits.
void CPaletteImage::Keep(std::unique_ptr<CGPicture> picture, int depth, int x, int y, int width, int height)
{
    m_picture = std::move(picture);
    m_depth = depth;
    m_x = x;
    m_y = y;
    m_width = width;
    m_height = height;
}

void CPaletteImage::DrawTo(CGPicture& target) const
{
    if (!m_picture)
        return;
    // Blit does its own clipping but takes no 8-bit source, hence the separate path for palette
    // pictures below.
    if (m_picture->GetBitsPerPixel() != 8) {
        target.Blit(m_x, m_y, m_width, m_height, *m_picture, 0, 0, 0, 1.0f);
        return;
    }
    // Palette pictures hold indices; the palette entries are R, G, B, A.
    const int destBytes = target.GetBitsPerPixel() / 8;
    if ((destBytes != 3 && destBytes != 4) || !target.HasPixels())
        return;
    const bool rgb = target.GetRGBOrder() == 1;
    // Clips at the lower edge of the target: a 20-row picture at y = 250 in a 256-row target stops
    // after 6 rows.
    const int rowEnd = std::min(m_height, target.GetHeight() - m_y);
    const int colEnd = std::min(m_width, target.GetWidth() - m_x);
    for (int row = std::max(0, -m_y); row < rowEnd; ++row) {
        const std::uint8_t* s = m_picture->GetPixels() + std::size_t(row) * std::size_t(m_picture->GetStride());
        std::uint8_t* d = target.GetPixels() + std::size_t(m_y + row) * std::size_t(target.GetStride());
        for (int col = std::max(0, -m_x); col < colEnd; ++col) {
            const std::uint8_t* entry = m_palette + s[col] * 4;
            std::uint8_t* p = d + std::size_t(m_x + col) * std::size_t(destBytes);
            // Order 1 means red comes first in the target; otherwise blue does.
            p[0] = rgb ? entry[0] : entry[2];
            p[1] = entry[1];
            p[2] = rgb ? entry[2] : entry[0];
            // Alpha is copied, not blended, so transparent entries also overwrite what the target
            // held.
            if (destBytes == 4)
                p[3] = entry[3];
        }
    }
}
