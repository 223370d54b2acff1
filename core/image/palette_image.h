#pragma once
// Decodes one image section of part data (a palette or a true-colour
// section) into a picture that is then drawn into a larger target picture.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/image/picture.h"

class CPaletteImage {
public:
    CPaletteImage();
    virtual ~CPaletteImage() = default;

    // Decodes a section of `size` bytes; false for another mode or when the
    // section is shorter than its sizes say.
    bool Load(const std::uint8_t* section, std::size_t size);
    // Copies the picture to (x, y) of the target; palette pictures go
    // through their palette.
    void DrawTo(CGPicture& target) const;

    const CGPicture* GetPicture() const { return m_picture.get(); }
    // Palette entries as bytes (first, second, third, alpha).
    const std::uint8_t* GetPalette() const { return m_palette; }
    int GetX() const { return m_x; }
    int GetY() const { return m_y; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetDepth() const { return m_depth; }

private:
    bool LoadTrueColour(const std::uint8_t* section, std::size_t size);
    bool LoadPalette(const std::uint8_t* section, std::size_t size);
    void Keep(std::unique_ptr<CGPicture> picture, int depth, int x, int y, int width, int height);

    std::unique_ptr<CGPicture> m_picture;
    std::uint8_t m_palette[256 * 4];
    int m_x = 0, m_y = 0, m_width = 0, m_height = 0;
    int m_depth = 0;
};
