#pragma once
// The land's built-in pictures, drawn from formulas: four base atlases of
// 2 x 2 tiles (soil, green, lawn, sand), the 8 x 8 compatibility atlas whose
// rows are groups of eight related tiles, and the compatibility mask whose
// tiles 8..31 fade along the upper edge, the left edge or both. Every
// picture is square, 32-bit B, G, R, A.
#include <cstdint>
#include <vector>

struct LandPictureInfo {
    const char* resourceName; // the name the land looks up
    int size;                 // width and height in pixels
    int division;             // tiles per side
};

constexpr int kLandPictureCount = 6;
const LandPictureInfo& GetLandPictureInfo(int index);

// Pixels of picture `index` (size x size, rows top first, B, G, R, A).
std::vector<std::uint8_t> DrawLandPicture(int index);
