// kzr_sun_dial_pictures: writes the two pictures of the sky panel's sun dial
// as PNG files named after their resource names into a folder:
//   SUNGUI_BASE   the dial, 140 x 140 pixels: the sky seen from below with
//                 the zenith at the centre (70, 70) and the horizon on the
//                 circle of radius 68, rings at 30 and 60 degrees above the
//                 horizon, lines every 90 degrees round and a tick every 30;
//                 transparent outside the circle;
//   SUNGUI_SUN    the sun marker, 24 x 24 pixels: a yellow disc with eight
//                 rays on transparent ground.
//
//   kzr_sun_dial_pictures <folder>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "core/base/command_line.h"
#include "platform/files/paths.h"
#include "platform/paint/bitmap.h"
#include "tools/picture_files.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kDialSize = 140;
constexpr double kDialCentre = 70.0;
constexpr double kDialRadius = 68.0;
constexpr int kSunSize = 24;
// Samples per pixel side for smooth edges.
constexpr int kSamples = 4;

struct Colour {
    double r, g, b, a; // 0..1, not premultiplied
};

Colour Over(const Colour& top, const Colour& under)
{
    const double a = top.a + under.a * (1.0 - top.a);
    if (a <= 0.0)
        return {0, 0, 0, 0};
    auto mix = [&](double t, double u) { return (t * top.a + u * under.a * (1.0 - top.a)) / a; };
    return {mix(top.r, under.r), mix(top.g, under.g), mix(top.b, under.b), a};
}

// A picture from a colour at each point (pixel units, origin at the top
// left corner), averaged over kSamples x kSamples points a pixel.
bool Write(const std::string& folder, const char* name, int size, const std::function<Colour(double, double)>& at)
{
    platform::Bitmap bitmap(size, size);
    if (bitmap.IsNull()) {
        std::fprintf(stderr, "kzr_sun_dial_pictures: no memory for %s\n", name);
        return false;
    }
    for (int y = 0; y < size; ++y) {
        std::uint8_t* row = bitmap.Bits() + static_cast<std::ptrdiff_t>(y) * bitmap.Stride();
        for (int x = 0; x < size; ++x) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx) {
                    const Colour c = at(x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples);
                    r += c.r * c.a;
                    g += c.g * c.a;
                    b += c.b * c.a;
                    a += c.a;
                }
            auto byte = [](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
            const std::uint32_t pixel = a > 0 ? byte(a / (kSamples * kSamples)) << 24 | byte(r / a) << 16 |
                                                    byte(g / a) << 8 | byte(b / a)
                                              : 0u;
            std::memcpy(row + static_cast<std::ptrdiff_t>(x) * 4, &pixel, 4);
        }
    }
    return SavePicturePng("kzr_sun_dial_pictures", bitmap, folder, name);
}

// The dial: a point d from the centre shows the sky at acos(d / radius)
// degrees above the horizon, as the panel reads a click.
Colour DialAt(double x, double y)
{
    const double dx = x - kDialCentre, dy = y - kDialCentre;
    const double d = std::hypot(dx, dy);
    if (d > kDialRadius)
        return {0, 0, 0, 0};
    const double t = d / kDialRadius; // 0 zenith, 1 horizon
    // Deep blue overhead to a pale haze at the horizon.
    Colour c{0.16 + 0.50 * t * t, 0.36 + 0.45 * t * t, 0.72 + 0.20 * t * t, 1.0};
    const Colour line{1.0, 1.0, 1.0, 0.55};
    const Colour rim{0.93, 0.95, 1.0, 1.0};
    for (double degrees : {30.0, 60.0}) {
        const double ring = std::cos(degrees * kPi / 180.0) * kDialRadius;
        if (std::fabs(d - ring) < 0.6)
            c = Over(line, c);
    }
    if (std::fabs(dx) < 0.5 || std::fabs(dy) < 0.5)
        c = Over(line, c);
    // Ticks every 30 degrees round, inward from the horizon.
    const double angle = std::atan2(dy, dx) * 180.0 / kPi;
    const double fromTick = std::fabs(std::remainder(angle, 30.0)) * kPi / 180.0 * d;
    if (d > kDialRadius - 7.0 && fromTick < 0.6)
        c = Over(rim, c);
    if (d > kDialRadius - 1.8)
        c = Over(rim, c);
    return c;
}

Colour SunAt(double x, double y)
{
    const double centre = kSunSize / 2.0;
    const double dx = x - centre, dy = y - centre;
    const double d = std::hypot(dx, dy);
    const Colour core{1.0, 0.86, 0.25, 1.0};
    const Colour edge{0.95, 0.55, 0.05, 1.0};
    if (d <= 5.0)
        return core;
    if (d <= 6.5)
        return edge;
    // Eight rays from 8 to 11.5 pixels out, 1.6 pixels wide.
    const double angle = std::atan2(dy, dx);
    const double fromRay = std::fabs(std::remainder(angle, kPi / 4.0)) * d;
    if (d >= 8.0 && d <= 11.5 && fromRay < 0.8)
        return {1.0, 0.78, 0.15, 1.0};
    return {0, 0, 0, 0};
}

} // namespace

int main(int argc, char** argv)
{
    static const char kUsage[] = "usage: kzr_sun_dial_pictures <folder>\n"
                                 "Writes the sky panel's sun dial pictures into the folder, which is made when\n"
                                 "missing.\n";
    const CommandLine line = ParseCommandLine(argc, argv, CommandLineSyntax{"kzr_sun_dial_pictures", kUsage, {}, 1, 1});
    if (!line.Accepted())
        return line.exitStatus;
    const std::string folder = line.arguments[0];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!std::filesystem::is_directory(folder, error)) {
        std::fprintf(stderr, "kzr_sun_dial_pictures: cannot create the folder %s\n", folder.c_str());
        return 1;
    }
    const bool ok = Write(folder, "SUNGUI_BASE", kDialSize, DialAt) && Write(folder, "SUNGUI_SUN", kSunSize, SunAt);
    return ok ? 0 : 1;
}
