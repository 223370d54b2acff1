#pragma once
// 32-bit ARGB bitmaps (bytes B, G, R, A in memory, premultiplied: no) and the
// 2D drawing surface on them, for the program's GDI+-style painting.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// Status codes of bitmap and drawing calls, numbered as GDI+ numbers them.
enum BitmapStatus : int {
    kBitmapOk = 0,
    kBitmapGenericError = 1,
    kBitmapInvalidParameter = 2,
    kBitmapOutOfMemory = 3,
    kBitmapWin32Error = 7,
    kBitmapUnknownImageFormat = 13,
};

class Bitmap {
public:
    // An empty (null) bitmap.
    Bitmap();
    // A width x height bitmap, all pixels 0 (transparent black).
    Bitmap(int width, int height);
    ~Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    // Decodes PNG, BMP, JPEG or GIF bytes. Bytes that cannot be decoded still
    // give a bitmap, whose image is null and whose status says why.
    static std::unique_ptr<Bitmap> Decode(const void* bytes, std::size_t count);
    static std::unique_ptr<Bitmap> DecodeFile(const std::u16string& path);

    bool IsNull() const;
    int Width() const;
    int Height() const;
    int Status() const { return m_status; }
    // Pixel rows, top row first, `Stride()` bytes apart; null for a null bitmap.
    std::uint8_t* Bits();
    const std::uint8_t* Bits() const;
    int Stride() const;

    // 0 on success, else a status code.
    int SaveBmp(const std::u16string& path);
    int SavePng(const std::u16string& path);
    int SaveJpeg(const std::u16string& path);

    struct Impl;
    Impl& GetImpl() const { return *m_impl; }

private:
    std::unique_ptr<Impl> m_impl;
    int m_status = kBitmapOk;
};

// Colours are 0xAARRGGBB.
class Graphics {
public:
    explicit Graphics(Bitmap& target);
    ~Graphics();
    struct Impl;
    explicit Graphics(std::unique_ptr<Impl> impl);
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    // Page units: one world unit is `deviceUnitsPerUnit` device pixels
    // (millimetres on a printer). The world transform is applied before it,
    // and ResetTransform keeps it.
    void SetPageScale(float deviceUnitsPerUnit);
    void ResetTransform();
    // Prepends the scaling, as GDI+'s default matrix order does.
    void ScaleTransform(float sx, float sy);
    void TranslateTransform(float dx, float dy);
    void RotateTransform(float degrees);
    // The world transform as (m11, m12, m21, m22, dx, dy).
    void GetTransform(float elements[6]) const;
    // Drawing stays inside the rectangle (world units) until ResetClip.
    void SetClip(float x, float y, float width, float height);
    void ResetClip();

    void Clear(std::uint32_t argb);
    void DrawLine(std::uint32_t argb, float width, float x0, float y0, float x1, float y1);
    // `count` lines with one pen, each given as x0, y0, x1, y1 in `ends`:
    // the same pixels as as many DrawLine calls.
    void DrawLines(std::uint32_t argb, float width, const float* ends, std::size_t count);
    void FillRectangle(std::uint32_t argb, float x, float y, float width, float height);
    // A fill whose colour runs horizontally from `fromArgb` at x = fromX to
    // `toArgb` at x = toX (world units), as a linear gradient brush does.
    void FillRectangleGradient(std::uint32_t fromArgb, float fromX, std::uint32_t toArgb, float toX, float x, float y,
                               float width, float height);
    // The outline of the rectangle with a pen of the given width.
    void DrawRectangle(std::uint32_t argb, float penWidth, float x, float y, float width, float height);
    // Text in a font family of the given size in pixels (world units), its
    // layout box's top-left at (x, y), without wrapping. A vertical string
    // runs downwards with its glyphs turned a quarter clockwise. Families
    // the system lacks ("メイリオ", "Arial") map to installed ones.
    void DrawString(const std::u16string& text, const std::u16string& family, float pixelSize, std::uint32_t argb,
                    float x, float y, bool vertical);
    // Text in a layout box: broken into lines at word (or, for Japanese,
    // character) boundaries to the box's width, and nothing drawn outside
    // the box.
    void DrawString(const std::u16string& text, const std::u16string& family, float pixelSize, std::uint32_t argb,
                    float x, float y, float width, float height);
    // The width of the text on one line, in world units.
    float MeasureString(const std::u16string& text, const std::u16string& family, float pixelSize) const;
    void DrawImage(const Bitmap& image, float x, float y);
    void DrawImage(const Bitmap& image, float x, float y, float width, float height);
    // The same with every pixel's alpha multiplied by `opacity` (0..1), as a
    // colour matrix with that alpha factor draws it.
    void DrawImage(const Bitmap& image, float x, float y, float width, float height, float opacity);
    void Flush();

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform
