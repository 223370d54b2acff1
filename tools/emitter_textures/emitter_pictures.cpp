#include "emitter_pictures.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr EmitterPictureInfo kPictures[kEmitterPictureCount] = {
    {"emit_yuki", 32},    // snowball
    {"emit_ame", 32},     // raindrop
    {"emit_fire", 64},    // red light
    {"emit_smokeB", 128}, // grey smoke 1
    {"emit_smokeA", 128}, // grey smoke 2
    {"emit_hanabi", 64},  // orange light
    {"emit_taki", 64},    // water flow
    {"emit_smokeW", 128}, // steam
    {"emit_takiB", 64},   // water flow 2
};

double Clamp01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

double Smooth(double edge0, double edge1, double x)
{
    const double t = Clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3.0 - 2.0 * t);
}

// Lattice value noise in [0, 1], the same on every machine.
double Lattice(int x, int y, std::uint32_t seed)
{
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u + seed;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return static_cast<double>(h & 0xFFFFu) / 65535.0;
}

double ValueNoise(double x, double y, std::uint32_t seed)
{
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double a = Lattice(x0, y0, seed), b = Lattice(x0 + 1, y0, seed);
    const double c = Lattice(x0, y0 + 1, seed), d = Lattice(x0 + 1, y0 + 1, seed);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

// Three octaves, about 0 to 1.
double Cloud(double x, double y, std::uint32_t seed)
{
    return 0.55 * ValueNoise(x * 4, y * 4, seed) + 0.3 * ValueNoise(x * 8, y * 8, seed + 1) +
           0.15 * ValueNoise(x * 16, y * 16, seed + 2);
}

struct Texel {
    double r, g, b, a;
};

// u, v in [-1, 1] over the picture, v downwards.
Texel Shade(int index, double u, double v)
{
    const double r = std::sqrt(u * u + v * v);
    switch (index) {
    case 0: // snowball: a white disc with a soft rim
        return {1.0, 1.0, 1.0, 1.0 - Smooth(0.55, 0.95, r)};
    case 1: { // raindrop: a thin pale streak, thicker at the bottom
        const double width = 0.06 + 0.1 * Clamp01((v + 1) / 2);
        const double across = std::exp(-(u * u) / (2 * width * width));
        const double along = 1.0 - Smooth(0.7, 1.0, std::abs(v));
        return {0.75, 0.85, 1.0, across * along};
    }
    case 2: { // red light: a bright core in a red glow
        const double glow = std::pow(Clamp01(1.0 - r), 2.0);
        const double core = std::pow(Clamp01(1.0 - r * 3.0), 2.0);
        return {1.0, 0.15 + 0.85 * core, 0.08 + 0.9 * core, Clamp01(glow + core)};
    }
    case 3:
    case 4:
    case 7: { // smoke and steam: a noisy puff fading out at the rim
        const std::uint32_t seed = index == 3 ? 11u : index == 4 ? 23u : 37u;
        const double grey = index == 3 ? 0.35 : index == 4 ? 0.6 : 0.95;
        const double puff = Cloud((u + 1) / 2, (v + 1) / 2, seed);
        const double shape = 1.0 - Smooth(0.35, 1.0, r + 0.25 * (puff - 0.5));
        return {grey, grey, grey, Clamp01(shape * (0.45 + 0.7 * puff))};
    }
    case 5: { // orange light: a warm glow with a white-hot core
        const double glow = std::pow(Clamp01(1.0 - r), 1.6);
        const double core = std::pow(Clamp01(1.0 - r * 2.5), 2.0);
        return {1.0, 0.55 + 0.45 * core, 0.12 + 0.8 * core, Clamp01(glow + core)};
    }
    case 6:
    case 8: { // water flows: falling streaks, narrow or spread
        const double spread = index == 6 ? 0.55 : 0.85;
        const double streaks = ValueNoise(u * (index == 6 ? 9.0 : 5.0), 0.5, index == 6 ? 41u : 53u);
        const double across = 1.0 - Smooth(spread * 0.6, spread, std::abs(u));
        const double along = 1.0 - Smooth(0.6, 1.0, std::abs(v));
        const double foam = Cloud((u + 1) / 2, (v + 1) / 2 * 0.3, index == 6 ? 61u : 67u);
        const double a = across * along * Clamp01(0.35 + 0.8 * streaks * (0.6 + 0.4 * foam));
        return {0.8 + 0.2 * foam, 0.9 + 0.1 * foam, 1.0, a};
    }
    default:
        return {0, 0, 0, 0};
    }
}

std::uint8_t Byte(double v)
{
    return static_cast<std::uint8_t>(std::lround(Clamp01(v) * 255.0));
}

} // namespace

const EmitterPictureInfo& GetEmitterPictureInfo(int index)
{
    return kPictures[std::clamp(index, 0, kEmitterPictureCount - 1)];
}

std::vector<std::uint8_t> DrawEmitterPicture(int index)
{
    const int size = GetEmitterPictureInfo(index).size;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double u = (x + 0.5) / size * 2.0 - 1.0;
            const double v = (y + 0.5) / size * 2.0 - 1.0;
            Texel t = Shade(index, u, v);
            // The outermost pixels are always clear.
            if (x == 0 || y == 0 || x == size - 1 || y == size - 1)
                t.a = 0.0;
            std::uint8_t* p =
                &pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x)) *
                        4];
            p[0] = Byte(t.b);
            p[1] = Byte(t.g);
            p[2] = Byte(t.r);
            p[3] = Byte(t.a);
        }
    }
    return pixels;
}
