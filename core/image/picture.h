#pragma once
// The program's raw pixel picture: 8, 24 or 32 bits per pixel in a byte
// buffer, rows padded to a multiple of 4 bytes. Textures, image atlases,
// land pictures and part pictures are built in it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/result.h"

namespace platform {
class Bitmap;
}

// What DetectImageType answers.
enum PictureImageType : int {
    kImageTypeUnknown = 0,
    kImageTypeJpeg = 1,
    kImageTypeBmp = 2,
    kImageTypePng = 3,
    kImageTypeGif = 4,
};

class CGPicture {
public:
    CGPicture() = default;
    CGPicture(const CGPicture&) = default;
    CGPicture& operator=(const CGPicture&) = default;
    virtual ~CGPicture() = default;

    HRESULT Allocate(int width, int height, int bitsPerPixel);
    HRESULT Create(int width, int height, int bitsPerPixel);
    HRESULT CreateFromRows(int width, int height, int bitsPerPixel, const std::uint8_t* bytes, int bytesPerSourceRow);
    void CopyFrom(const CGPicture& other);
    HRESULT FromBitmap(const platform::Bitmap& bitmap);
    HRESULT LoadFromMemory(const void* bytes, std::size_t count);
    HRESULT LoadFromFile(const std::u16string& path);
    static int DetectImageType(const std::uint8_t* bytes, std::size_t count);

    HRESULT Blit(int x, int y, int width, int height, const CGPicture& source, int sourceX, int sourceY, int mode,
                 float opacity);
    HRESULT Draw(int x, int y, const CGPicture& source, int mode, float opacity);
    void PutRows(int x, int y, int width, int rows, const std::uint8_t* bytes, int bytesPerSourceRow);
    void PutGreyRows(int x, int y, int width, int rows, const std::uint8_t* bytes, int bytesPerSourceRow);
    void FillRect(int x0, int y0, int x1, int y1, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                  std::uint8_t alpha);
    void SwapRedBlue();
    void BlackToTransparent();
    void FlipVertical();
    HRESULT ScaleFrom(const CGPicture& source, int sourceX, int sourceY, int width, int height);

    std::uint8_t* GetPixels() { return m_pixels.empty() ? nullptr : m_pixels.data(); }
    const std::uint8_t* GetPixels() const { return m_pixels.empty() ? nullptr : m_pixels.data(); }
    std::size_t GetByteSize() const { return m_pixels.size(); }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetStride() const { return m_stride; }
    int GetBitsPerPixel() const { return m_bitsPerPixel; }
    // 1: 32-bit pixels are R, G, B, A; 0: B, G, R, A.
    int GetRGBOrder() const { return m_rgbOrder; }
    void SetRGBOrder(int order) { m_rgbOrder = order; }
    bool HasPixels() const { return !m_pixels.empty(); }

private:
    int BytesPerPixel() const { return m_bitsPerPixel / 8; }
    // True when (x, y) .. (x + width, y + rows) lies inside the picture.
    bool ContainsRect(int x, int y, int width, int rows) const;

    std::vector<std::uint8_t> m_pixels;
    int m_width = 0;
    int m_height = 0;
    int m_stride = 0;
    int m_bitsPerPixel = 0;
    int m_rgbOrder = 1;
};
