/*
 * Computes six square pictures pixel by pixel from hashed noise, with no input but the picture
 * index. DrawLandPicture looks up size and tile count, splits each pixel into a tile number and a
 * position within that tile, and lets the index pick one of three recipes. Noise blends two ground
 * colours in the first two recipes and roughens the edge of a fade in the third. Nothing is kept
 * between calls, so a given index gives the same bytes again.
 */
#include "land_pictures.h"

#include <algorithm>
#include <cmath>

namespace {

// The order is part of the drawing code: entries 0 to 3 are also rows of the colour tables in
// BaseColour, and 4 and 5 have their own branches in DrawLandPicture. Each division must divide
// its size evenly, as 512 / 8 = 64 does.
constexpr LandPictureInfo kPictures[kLandPictureCount] = {
    {"LAND_WOOD", 256, 2},   // soil and leaf litter
    {"LAND_GREEN", 256, 2},  // undergrowth
    {"LAND_SHIBA", 256, 2},  // lawn
    {"LAND_SAND", 256, 2},   // sand and gravel
    {"LAND_K5TEXT", 512, 8}, // compatibility atlas
    {"LAND_K5MASK", 512, 8}, // compatibility border mask
};

// Lattice value noise in [0, 1], the same on every machine.
double Lattice(int x, int y, std::uint32_t seed)
{
    // Unsigned arithmetic wraps by definition; the same products in int could overflow.
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u + seed;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return static_cast<double>(h & 0xFFFFu) / 65535.0;
}

// Tileable within a tile: the lattice wraps at `period` cells.
double Noise(double x, double y, int period, std::uint32_t seed)
{
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    auto at = [&](int ix, int iy) {
        // The second modulo handles negative cells, as % keeps the sign: with period 4, -1 becomes
        // 3, and 4 becomes 0.
        return Lattice(((ix % period) + period) % period, ((iy % period) + period) % period, seed);
    };
    const double a = at(x0, y0), b = at(x0 + 1, y0), c = at(x0, y0 + 1), d = at(x0 + 1, y0 + 1);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

// u, v in [0, 1) across one tile.
double Grain(double u, double v, std::uint32_t seed)
{
    // Each frequency equals its period, so opposite tile edges meet without a seam. The weights
    // add up to 1, which keeps the sum in [0, 1].
    return 0.5 * Noise(u * 4, v * 4, 4, seed) + 0.3 * Noise(u * 8, v * 8, 8, seed + 1) +
           0.2 * Noise(u * 16, v * 16, 16, seed + 2);
}

struct Colour {
    double r, g, b;
};

Colour Mix(const Colour& a, const Colour& b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// The two colours a base atlas varies between, per picture and tile.
Colour BaseColour(int picture, int tile, bool light)
{
    static const Colour dark[4] = {{0.30, 0.22, 0.14}, {0.18, 0.32, 0.12}, {0.32, 0.50, 0.18}, {0.62, 0.55, 0.40}};
    static const Colour bright[4] = {{0.50, 0.38, 0.24}, {0.36, 0.55, 0.22}, {0.50, 0.70, 0.30}, {0.85, 0.78, 0.60}};
    const double shade = 1.0 - 0.08 * tile;
    const Colour c = light ? bright[picture] : dark[picture];
    return {c.r * shade, c.g * shade, c.b * shade};
}

void Put(std::vector<std::uint8_t>& pixels, int size, int x, int y, const Colour& c, double alpha)
{
    // Adding 0.5 rounds to nearest, and 1.0 gives 255.5, which still truncates to 255.
    auto byte = [](double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5); };
    std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + x) * 4;
    p[0] = byte(c.b);
    p[1] = byte(c.g);
    p[2] = byte(c.r);
    p[3] = byte(alpha);
}

} // namespace

const LandPictureInfo& GetLandPictureInfo(int index)
{
    return kPictures[std::clamp(index, 0, kLandPictureCount - 1)];
}

std::vector<std::uint8_t> DrawLandPicture(int index)
{
    const LandPictureInfo& info = GetLandPictureInfo(index);
    const int size = info.size;
    const int tileSize = size / info.division;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // With 64-pixel tiles, 8 per side, pixel (130, 70) is in column 2, row 1: tile 10.
            const int tile = (y / tileSize) * info.division + x / tileSize;
            const double u = static_cast<double>(x % tileSize) / tileSize;
            const double v = static_cast<double>(y % tileSize) / tileSize;
            if (index < 4) {
                const double t = Grain(u, v, static_cast<std::uint32_t>(index * 97 + tile * 13));
                Put(pixels, size, x, y, Mix(BaseColour(index, tile, false), BaseColour(index, tile, true), t), 1.0);
            } else if (index == 4) {
                // A row is a group of eight tiles of one ground; the columns
                // vary it.
                const int group = tile / 8;
                const int variant = tile % 8;
                const Colour dark = BaseColour(group % 4, variant % 4, false);
                const Colour light = BaseColour((group + 1) % 4, variant % 4, true);
                const double t = Grain(u, v, static_cast<std::uint32_t>(tile * 31 + 7));
                // The weight runs from 0 to 0.5, so the dark ground dominates. Groups 4 to 7
                // repeat the colour pairs of 0 to 3, but group % 3 gives them another weight.
                Put(pixels, size, x, y, Mix(dark, light, 0.3 * t + 0.1 * (group % 3)), 1.0);
            } else {
                // Tiles 8..15 fade in from the upper edge, 16..23 from the
                // left, 24..31 from both; the rest are clear.
                const int bits = tile / 8;
                // Shifts the fade by at most 0.04 of a tile either way, so its edge is uneven.
                const double wobble = 0.08 * (Grain(u, v, static_cast<std::uint32_t>(tile)) - 0.5);
                double alpha = 0.0;
                if (bits == 1 || bits == 3)
                    alpha = std::max(alpha, 1.0 - std::clamp((v + wobble) / 0.35, 0.0, 1.0));
                // For tiles with both fades the larger alpha wins, so the two don't add up in the
                // corner.
                if (bits == 2 || bits == 3)
                    alpha = std::max(alpha, 1.0 - std::clamp((u + wobble) / 0.35, 0.0, 1.0));
                Put(pixels, size, x, y, Colour{0.25, 0.2, 0.15}, bits >= 1 && bits <= 3 ? alpha : 0.0);
            }
        }
    }
    return pixels;
}
