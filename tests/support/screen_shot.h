#pragma once
// The whole screen of an X display as `xwd -root` reads it (window by
// window, as capture tools do without a compositor), for tests of the whole
// program that look at what it shows, and whether two shots differ in a part
// of the screen.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "run_program.h"

namespace kzr_test {

// A rectangle of the screen.
struct ScreenArea {
    int x = 0, y = 0, width = 0, height = 0;
};

// The few rows and columns of the screen around a point.
inline ScreenArea AroundPoint(int x, int y)
{
    return ScreenArea{x - 30, y - 6, 61, 13};
}

struct ScreenShot {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;

    // `xwd` is the tool; `display` the X display (this process's when
    // empty). False when the screen could not be read.
    bool Take(const std::string& xwd, const std::string& display = {})
    {
        std::vector<std::string> argv = {xwd, "-root", "-silent"};
        if (!display.empty())
            argv.insert(argv.end(), {"-display", display});
        const ProgramRun run = RunProgram(argv, 20000);
        if (run.status != 0)
            return false;
        const std::string& d = run.output;
        if (d.size() < 100)
            return false;
        const auto field = [&](int i) {
            const auto* p = reinterpret_cast<const unsigned char*>(d.data()) + 4 * i;
            return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
        };
        const std::uint32_t headerSize = field(0), byteOrder = field(7), bitsPerPixel = field(11),
                            bytesPerLine = field(12), colours = field(19);
        width = int(field(4));
        height = int(field(5));
        const std::size_t offset = headerSize + std::size_t(colours) * 12;
        const std::size_t bytes = bitsPerPixel / 8;
        if ((bytes != 3 && bytes != 4) || d.size() < offset + std::size_t(bytesPerLine) * height)
            return false;
        rgb.assign(std::size_t(width) * height, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const auto* p = reinterpret_cast<const unsigned char*>(d.data()) + offset +
                                std::size_t(y) * bytesPerLine + std::size_t(x) * bytes;
                std::uint32_t v = 0;
                for (std::size_t b = 0; b < bytes; ++b)
                    v |= std::uint32_t(p[byteOrder == 0 ? b : bytes - 1 - b]) << (8 * b);
                rgb[std::size_t(y) * width + x] = v & 0xFFFFFF;
            }
        return true;
    }

    // Colours seen inside the area, its edges left out.
    std::size_t Colours(const ScreenArea& a) const
    {
        std::set<std::uint32_t> seen;
        for (int y = std::max(0, a.y + 2); y < std::min(height, a.y + a.height - 2); ++y)
            for (int x = std::max(0, a.x + 2); x < std::min(width, a.x + a.width - 2); ++x)
                seen.insert(rgb[std::size_t(y) * width + x]);
        return seen.size();
    }
};

// The smallest rectangle inside `area` that holds every pixel in which the
// two shots differ (width 0 when they do not).
inline ScreenArea ChangedArea(const ScreenShot& a, const ScreenShot& b, const ScreenArea& area)
{
    if (a.width != b.width || a.height != b.height)
        return area;
    int left = area.x + area.width, right = area.x - 1, top = area.y + area.height, bottom = area.y - 1;
    for (int y = std::max(0, area.y); y < std::min(a.height, area.y + area.height); ++y)
        for (int x = std::max(0, area.x); x < std::min(a.width, area.x + area.width); ++x)
            if (a.rgb[std::size_t(y) * a.width + x] != b.rgb[std::size_t(y) * a.width + x]) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return right < left ? ScreenArea{} : ScreenArea{left, top, right - left + 1, bottom - top + 1};
}

// Whether the two shots differ inside `area`.
inline bool Differs(const ScreenShot& a, const ScreenShot& b, const ScreenArea& area)
{
    return ChangedArea(a, b, area).width > 0;
}

} // namespace kzr_test
