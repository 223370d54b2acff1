/*
 * Holds an image as one byte buffer of rows, with its size, stride, depth and a flag for the red
 * and blue order. Create, CreateFromRows and the loaders lay the buffer out; the other methods
 * find a pixel at row * stride + column * pixel size, so these fields must always agree with the
 * buffer. Loading decodes through platform::Bitmap and ends in FromBitmap with 32-bit pixels.
 * Copies between pictures use the order flag either to swap channels, as Blit does, or to take it
 * over, as ScaleFrom does.
 */
#include "core/image/picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/image/bitmap_utils.h"
#include "platform/paint/bitmap.h"

namespace {

// Pictures are textures and atlas pages; nothing the program builds comes
// near this, so a larger request is a damaged size.
constexpr std::uint64_t kMaxPictureBytes = std::uint64_t(1) << 30;

} // namespace

HRESULT CGPicture::Allocate(int width, int height, int bitsPerPixel)
{
    m_width = width;
    m_height = height;
    m_rgbOrder = 0;
    if (bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32)
        return E_FAIL;
    if (width < 0 || height < 0)
        return E_FAIL;
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes and get a stride
    // of 16. The arithmetic is in 64 bits, so the product with the height below cannot wrap before
    // it is compared with the limit.
    const std::uint64_t stride = (std::uint64_t(width) * std::uint64_t(bitsPerPixel / 8) + 3u) & ~std::uint64_t(3);
    if (stride * std::uint64_t(height) > kMaxPictureBytes)
        return E_FAIL;
    // The depth recorded is the depth the buffer was laid out for, so code
    // reading an 8- or 24-bit picture walks it with the right pixel size.
    m_bitsPerPixel = bitsPerPixel;
    m_stride = int(stride);
    // A reused buffer keeps its old bytes here; Create clears them afterwards and CreateFromRows
    // copies rows over them.
    m_pixels.resize(size_t(stride) * size_t(height));
    return S_OK;
}

HRESULT CGPicture::Create(int width, int height, int bitsPerPixel)
{
    // Only the bytes a reused buffer keeps need clearing: those it grows by
    // come zeroed (a large page would otherwise be written twice).
    const std::size_t kept = m_pixels.size();
    const HRESULT result = Allocate(width, height, bitsPerPixel);
    if (result != S_OK)
        return result;
    // The smaller of the two sizes also covers a buffer that has shrunk.
    std::fill_n(m_pixels.begin(), std::min(kept, m_pixels.size()), 0);
    return S_OK;
}

// The source rows must already have the depth asked for; they are copied without conversion.
HRESULT CGPicture::CreateFromRows(int width, int height, int bitsPerPixel, const std::uint8_t* bytes,
                                  int bytesPerSourceRow)
{
    const HRESULT result = Allocate(width, height, bitsPerPixel);
    if (result != S_OK)
        return result;
    if (!bytes || bytesPerSourceRow <= 0)
        return S_OK;
    // The shorter row decides, so neither side is overrun. For 5 pixels of 24 bits, a tightly
    // packed source gives 15 bytes for a stride of 16.
    const size_t rowBytes = size_t(std::min(bytesPerSourceRow, m_stride));
    for (int y = 0; y < height; ++y)
        std::memcpy(&m_pixels[size_t(y) * size_t(m_stride)], bytes + size_t(y) * size_t(bytesPerSourceRow), rowBytes);
    return S_OK;
}

void CGPicture::CopyFrom(const CGPicture& other)
{
    // Only the picture's own part: a derived class keeps what it adds.
    CGPicture::operator=(other);
}

HRESULT CGPicture::FromBitmap(const platform::Bitmap& bitmap)
{
    m_width = bitmap.Width();
    m_height = bitmap.Height();
    m_bitsPerPixel = 32;
    // Four bytes a pixel is a multiple of 4 already, so no padding is needed.
    m_stride = 4 * m_width;
    m_rgbOrder = 0;
    m_pixels.assign(size_t(m_stride) * size_t(m_height), 0);
    const std::uint8_t* bits = bitmap.Bits();
    // A bitmap without pixel memory still succeeds and leaves the picture zeroed.
    if (!bits)
        return S_OK;
    for (int y = 0; y < m_height; ++y)
        std::memcpy(&m_pixels[size_t(y) * size_t(m_stride)], bits + size_t(y) * size_t(bitmap.Stride()),
                    size_t(m_stride));
    return S_OK;
}

// Undecodable bytes arrive as a bitmap of width and height 0, so the result is then S_OK with an
// empty picture; E_FAIL means that no bitmap was made.
HRESULT CGPicture::LoadFromMemory(const void* bytes, std::size_t count)
{
    std::unique_ptr<platform::Bitmap> bitmap = CreateBitmapFromMemory(bytes, count);
    if (!bitmap)
        return E_FAIL;
    return FromBitmap(*bitmap);
}

HRESULT CGPicture::LoadFromFile(const std::u16string& path)
{
    std::unique_ptr<platform::Bitmap> bitmap = platform::Bitmap::DecodeFile(path);
    if (!bitmap)
        return E_FAIL;
    return FromBitmap(*bitmap);
}

// Looks at the leading signature bytes alone, so a recognised type does not mean that the rest can
// be decoded.
int CGPicture::DetectImageType(const std::uint8_t* bytes, std::size_t count)
{
    if (!bytes)
        return kImageTypeUnknown;
    if (count > 2) {
        if (bytes[0] == 0xFF && bytes[1] == 0xD8)
            return kImageTypeJpeg;
        if (bytes[0] == 0x42 && bytes[1] == 0x4D)
            return kImageTypeBmp;
    }
    // The four-byte signatures are looked for from 5 bytes on, so shorter data is not read past
    // its end.
    if (count > 4) {
        if (bytes[0] == 0x89 && bytes[1] == 0x50 && bytes[2] == 0x4E && bytes[3] == 0x47)
            return kImageTypePng;
        if (bytes[0] == 0x47 && bytes[1] == 0x49 && bytes[2] == 0x46 && bytes[3] == 0x38)
            return kImageTypeGif;
    }
    return kImageTypeUnknown;
}

// Copies pixels without blending; the source's alpha replaces the target's when both have 32 bits.
HRESULT CGPicture::Blit(int x, int y, int width, int height, const CGPicture& source, int sourceX, int sourceY, int,
                        float)
{
    if (m_bitsPerPixel != 24 && m_bitsPerPixel != 32)
        return E_FAIL;
    if (source.m_bitsPerPixel != 24 && source.m_bitsPerPixel != 32)
        return E_FAIL;
    // A start beyond the right or lower edge is an error, while a rectangle wholly off the left or
    // top is clipped to nothing below and gives S_OK.
    if (x >= m_width || y >= m_height || sourceX >= source.m_width || sourceY >= source.m_height)
        return E_FAIL;
    if (m_pixels.empty() || source.m_pixels.empty())
        return S_OK;

    // Clip on all four sides against both pictures; a negative start on one
    // side skips as many columns or rows on the other.
    int i0 = 0, j0 = 0;
    // With x = -3 and width 10, i0 becomes 3: the target starts at column 0 and the source at
    // sourceX + 3, so the two stay aligned.
    i0 = std::max({i0, -x, -sourceX});
    j0 = std::max({j0, -y, -sourceY});
    const int i1 = std::min({width, m_width - x, source.m_width - sourceX});
    const int j1 = std::min({height, m_height - y, source.m_height - sourceY});
    if (i0 >= i1 || j0 >= j1)
        return S_OK;

    const int destBytes = BytesPerPixel();
    // Source pixels are addressed with the source's own pixel size, so a
    // start column never reads past the end of the source buffer.
    const int sourceBytes = source.BytesPerPixel();
    // The target keeps its own channel order, and a 32-bit source in the other order is swapped to
    // match.
    const bool swap = m_bitsPerPixel == 32 && source.m_bitsPerPixel == 32 && m_rgbOrder != source.m_rgbOrder;
    for (int j = j0; j < j1; ++j) {
        std::uint8_t* d = &m_pixels[size_t(y + j) * size_t(m_stride) + size_t(x + i0) * size_t(destBytes)];
        const std::uint8_t* s = &source.m_pixels[size_t(sourceY + j) * size_t(source.m_stride) +
                                                 size_t(sourceX + i0) * size_t(sourceBytes)];
        for (int i = i0; i < i1; ++i, d += destBytes, s += sourceBytes) {
            if (destBytes == 4 && sourceBytes == 4) {
                d[0] = swap ? s[2] : s[0];
                d[1] = s[1];
                d[2] = swap ? s[0] : s[2];
                d[3] = s[3];
            } else if (destBytes == 4) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                // A 24-bit source has no alpha, so its pixels become opaque.
                d[3] = 255;
            } else {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
            }
        }
    }
    return S_OK;
}

HRESULT CGPicture::Draw(int x, int y, const CGPicture& source, int mode, float opacity)
{
    return Blit(x, y, source.m_width, source.m_height, source, 0, 0, mode, opacity);
}

bool CGPicture::ContainsRect(int x, int y, int width, int rows) const
{
    // The sums are made in 64 bits, so a large x plus width cannot wrap round and pass the test.
    return x >= 0 && y >= 0 && width >= 0 && rows >= 0 && std::int64_t(x) + width <= m_width &&
           std::int64_t(y) + rows <= m_height;
}

void CGPicture::PutRows(int x, int y, int width, int rows, const std::uint8_t* bytes, int bytesPerSourceRow)
{
    // Callers place the rectangle inside the picture; one that does not is
    // dropped rather than written past the buffer.
    if (!bytes || m_pixels.empty() || !ContainsRect(x, y, width, rows))
        return;
    // Bytes are copied as they are, so the caller supplies them in this picture's depth and
    // channel order. Other depths, 16 bits included, give 0 and nothing is written.
    const int pixelBytes = m_bitsPerPixel == 8 ? 1 : m_bitsPerPixel == 24 ? 3 : m_bitsPerPixel == 32 ? 4 : 0;
    if (!pixelBytes)
        return;
    for (int j = 0; j < rows; ++j)
        std::memcpy(&m_pixels[size_t(y + j) * size_t(m_stride) + size_t(x) * size_t(pixelBytes)],
                    bytes + size_t(j) * size_t(bytesPerSourceRow), size_t(width) * size_t(pixelBytes));
}

// Spreads each grey byte over all four channels, so 0 becomes transparent black and 255 opaque
// white. Channel order does not matter, as the four bytes are equal.
void CGPicture::PutGreyRows(int x, int y, int width, int rows, const std::uint8_t* bytes, int bytesPerSourceRow)
{
    if (!bytes || m_bitsPerPixel != 32 || m_pixels.empty() || !ContainsRect(x, y, width, rows))
        return;
    for (int j = 0; j < rows; ++j) {
        std::uint8_t* d = &m_pixels[size_t(y + j) * size_t(m_stride) + size_t(x) * 4u];
        const std::uint8_t* s = bytes + size_t(j) * size_t(bytesPerSourceRow);
        for (int i = 0; i < width; ++i, d += 4)
            d[0] = d[1] = d[2] = d[3] = s[i];
    }
}

void CGPicture::FillRect(int x0, int y0, int x1, int y1, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                         std::uint8_t alpha)
{
    if (m_bitsPerPixel != 32 || m_pixels.empty())
        return;
    // The corners may come in either order and both are included: x0 = 5 and x1 = 1 fill columns 1
    // to 5, five pixels.
    const int left = std::max(std::min(x0, x1), 0);
    const int right = std::min(std::max(x0, x1), m_width - 1);
    const int top = std::max(std::min(y0, y1), 0);
    const int bottom = std::min(std::max(y0, y1), m_height - 1);
    if (left > right || top > bottom)
        return;
    // The first row doubles itself into place and the other rows are copies
    // of it: texture pages are filled whole, millions of pixels at a time.
    const std::uint8_t pixel[4] = {blue, green, red, alpha};
    const std::size_t rowBytes = std::size_t(right - left + 1) * 4;
    std::uint8_t* first = &m_pixels[size_t(top) * size_t(m_stride) + size_t(left) * 4];
    std::memcpy(first, pixel, sizeof pixel);
    // Each pass copies what is already filled, and n never exceeds done, so the two ranges do not
    // overlap. A 20-byte row grows from 4 to 8 to 16 bytes, and the last pass adds 4.
    for (std::size_t done = sizeof pixel; done < rowBytes;) {
        const std::size_t n = std::min(done, rowBytes - done);
        std::memcpy(first + done, first, n);
        done += n;
    }
    for (int y = top + 1; y <= bottom; ++y)
        std::memcpy(&m_pixels[size_t(y) * size_t(m_stride) + size_t(left) * 4], first, rowBytes);
}

void CGPicture::SwapRedBlue()
{
    if (m_bitsPerPixel != 32)
        return;
    for (int y = 0; y < m_height; ++y) {
        std::uint8_t* d = &m_pixels[size_t(y) * size_t(m_stride)];
        for (int x = 0; x < m_width; ++x, d += 4)
            std::swap(d[0], d[2]);
    }
    // The flag follows the bytes, so Blit can still match the channels; a second call restores
    // both.
    m_rgbOrder = m_rgbOrder ? 0 : 1;
}

// Clears alpha alone; black is the same in either channel order, so the flag is not consulted.
void CGPicture::BlackToTransparent()
{
    if (m_bitsPerPixel != 32)
        return;
    for (int y = 0; y < m_height; ++y) {
        std::uint8_t* d = &m_pixels[size_t(y) * size_t(m_stride)];
        for (int x = 0; x < m_width; ++x, d += 4)
            if (d[0] == 0 && d[1] == 0 && d[2] == 0)
                d[3] = 0;
    }
}

void CGPicture::FlipVertical()
{
    const size_t stride = size_t(m_stride);
    // Whole rows are exchanged, padding included, which works for every depth. With an odd height
    // the middle row stays where it is.
    for (int top = 0, bottom = m_height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(m_pixels.begin() + std::ptrdiff_t(size_t(top) * stride),
                         m_pixels.begin() + std::ptrdiff_t(size_t(top + 1) * stride),
                         m_pixels.begin() + std::ptrdiff_t(size_t(bottom) * stride));
}

// Fills this picture, which must already have its size and the source's depth, from a rectangle of
// the source by taking the nearest lower source pixel, without smoothing.
HRESULT CGPicture::ScaleFrom(const CGPicture& source, int sourceX, int sourceY, int width, int height)
{
    if (m_bitsPerPixel != source.m_bitsPerPixel)
        return E_FAIL;
    const int startX = std::max(sourceX, 0);
    const int startY = std::max(sourceY, 0);
    if (startX >= source.m_width || startY >= source.m_height)
        return E_FAIL;
    // A negative start shortens the rectangle: in a 20-pixel source, sourceX = -2 and width 10
    // leave 8 columns from column 0. One that runs over the right edge is cut there: sourceX = 15
    // leaves 5.
    const int usedWidth = sourceX + width < source.m_width ? width + std::min(sourceX, 0) : source.m_width - startX;
    const int usedHeight = sourceY + height < source.m_height ? height + std::min(sourceY, 0)
                                                              : source.m_height - startY;
    if (usedWidth <= 0 || usedHeight <= 0 || m_width <= 0 || m_height <= 0)
        return E_FAIL;
    // Pixels are copied without a swap, so the source's channel order comes along.
    m_rgbOrder = source.m_rgbOrder;
    const int pixelBytes = m_bitsPerPixel == 8 ? 1 : m_bitsPerPixel == 24 ? 3 : m_bitsPerPixel == 32 ? 4 : 0;
    if (!pixelBytes || m_pixels.empty() || source.m_pixels.empty())
        return S_OK;
    // Source pixels per target pixel: 8 used columns over a width of 4 give a step of 2 and read
    // columns 0, 2, 4 and 6. A step of 0.5 reads each column twice.
    const float columnStep = float(usedWidth) / float(m_width);
    const float rowStep = float(usedHeight) / float(m_height);
    // Each destination row starts at its own row of the buffer; a row or the
    // picture stops where the source ends, never reading past it.
    float rowSum = 0.0f;
    for (int i = 0; i < m_height; ++i, rowSum += rowStep) {
        const int sy = startY + int(std::trunc(rowSum));
        // The sum is built up in floats and may drift upwards, so the row is checked each time;
        // target rows after the break keep their contents.
        if (rowSum >= float(source.m_height) || sy >= source.m_height)
            break;
        std::uint8_t* d = &m_pixels[size_t(i) * size_t(m_stride)];
        const std::uint8_t* sRow = &source.m_pixels[size_t(sy) * size_t(source.m_stride)];
        float columnSum = 0.0f;
        for (int j = 0; j < m_width; ++j, columnSum += columnStep, d += pixelBytes) {
            const int sx = startX + int(std::trunc(columnSum));
            if (columnSum >= float(source.m_width) || sx >= source.m_width)
                break;
            std::memcpy(d, sRow + size_t(sx) * size_t(pixelBytes), size_t(pixelBytes));
        }
    }
    return S_OK;
}
