// kzr_window_pictures: writes the main window's small pictures as PNG files
// named after their resource names into a folder:
//   147.png ... 150.png  the tab strip's icons, 32 x 32 pixels (drawn at
//                        16 x 16 units): a light grey square, a light blue
//                        square (the layout has undo steps), and the same
//                        as crosses while the pointer is over the icon;
//   DLGIMG_ABOUTQJ.png   the About box's picture, 528 x 156 pixels;
//   PRINTLOGO.png        the logo of a printout's first page, 640 x 81
//                        pixels (printed 64 x 8.064 mm);
//   kzrlogo.png          the banner of the layout information pages,
//                        306 x 42 pixels;
//   makerlogo.png        the maker's mark beside it, 120 x 42 pixels;
//   DLGIMG_LOGINCLD.png  the cloud login box's banner, 532 x 100 pixels.
//
//   kzr_window_pictures <folder>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/base/command_line.h"
#include "platform/files/paths.h"
#include "platform/paint/bitmap.h"
#include "tools/picture_files.h"

namespace {

using platform::Graphics;

constexpr std::uint32_t kGrey = 0xFFD0D0D0u;
constexpr std::uint32_t kBlue = 0xFF8CCBF2u;

bool Save(platform::Bitmap& bitmap, const std::string& folder, const std::string& name)
{
    return SavePicturePng("kzr_window_pictures", bitmap, folder, name);
}

bool WriteIcon(const std::string& folder, const char* name, std::uint32_t colour, bool cross)
{
    platform::Bitmap bitmap(32, 32);
    if (bitmap.IsNull())
        return false;
    Graphics g(bitmap);
    g.Clear(0x00000000u);
    if (cross) {
        g.DrawLine(colour, 5.0f, 7.0f, 7.0f, 25.0f, 25.0f);
        g.DrawLine(colour, 5.0f, 25.0f, 7.0f, 7.0f, 25.0f);
    } else {
        g.FillRectangle(colour, 8.0f, 8.0f, 16.0f, 16.0f);
    }
    return Save(bitmap, folder, name);
}

// A night-blue band with a track running across it and a short train on
// it, under a strip of sky.
bool WriteAboutPicture(const std::string& folder)
{
    constexpr int kWidth = 528, kHeight = 156;
    platform::Bitmap bitmap(kWidth, kHeight);
    if (bitmap.IsNull())
        return false;
    Graphics g(bitmap);
    g.Clear(0xFF1B2A44u);
    g.FillRectangleGradient(0xFF3B6FA8u, 0.0f, 0xFF1B2A44u, static_cast<float>(kWidth), 0.0f, 0.0f,
                            static_cast<float>(kWidth), 96.0f);
    // Hills.
    for (int i = 0; i < 6; ++i)
        g.FillRectangle(0xFF2E4A3Au, 40.0f + i * 86.0f, 70.0f - (i % 3) * 12.0f, 70.0f, 40.0f + (i % 3) * 12.0f);
    // Ballast, sleepers and rails.
    g.FillRectangle(0xFF5A544Cu, 0.0f, 110.0f, static_cast<float>(kWidth), 22.0f);
    for (int x = 4; x < kWidth; x += 14)
        g.FillRectangle(0xFF8A6A48u, static_cast<float>(x), 112.0f, 6.0f, 18.0f);
    g.FillRectangle(0xFFD8D8D8u, 0.0f, 115.0f, static_cast<float>(kWidth), 3.0f);
    g.FillRectangle(0xFFD8D8D8u, 0.0f, 124.0f, static_cast<float>(kWidth), 3.0f);
    // Three cars with windows.
    for (int car = 0; car < 3; ++car) {
        const float x = 120.0f + car * 98.0f;
        g.FillRectangle(0xFFE8E4D8u, x, 78.0f, 92.0f, 32.0f);
        g.FillRectangle(0xFF2F7D5Bu, x, 100.0f, 92.0f, 6.0f);
        for (int w = 0; w < 5; ++w)
            g.FillRectangle(0xFF6FA8D8u, x + 8.0f + w * 17.0f, 84.0f, 11.0f, 10.0f);
        g.FillRectangle(0xFF202020u, x + 12.0f, 108.0f, 10.0f, 6.0f);
        g.FillRectangle(0xFF202020u, x + 70.0f, 108.0f, 10.0f, 6.0f);
    }
    g.FillRectangle(0xFF10151Eu, 0.0f, 136.0f, static_cast<float>(kWidth), 20.0f);
    return Save(bitmap, folder, "DLGIMG_ABOUTQJ");
}

// A rail pair with sleepers and the program's initials drawn as strokes,
// white on a dark band.
bool WriteBanner(const std::string& folder, const char* name, int width, int height, std::uint32_t ground)
{
    platform::Bitmap bitmap(width, height);
    if (bitmap.IsNull())
        return false;
    Graphics g(bitmap);
    g.Clear(ground);
    const float h = static_cast<float>(height);
    const float unit = h / 42.0f;
    const std::uint32_t white = 0xFFFFFFFFu;
    for (float x = 4.0f * unit; x < 60.0f * unit; x += 7.0f * unit)
        g.FillRectangle(0xFF8A6A48u, x, 26.0f * unit, 3.0f * unit, 10.0f * unit);
    g.FillRectangle(white, 2.0f * unit, 28.0f * unit, 60.0f * unit, 2.0f * unit);
    g.FillRectangle(white, 2.0f * unit, 33.0f * unit, 60.0f * unit, 2.0f * unit);
    // K Z R Q J as strokes.
    const float w = 2.5f * unit;
    const float top = 6.0f * unit, bottom = 22.0f * unit;
    float x = 70.0f * unit;
    g.DrawLine(white, w, x, top, x, bottom);
    g.DrawLine(white, w, x, 14.0f * unit, x + 10.0f * unit, top);
    g.DrawLine(white, w, x + 3.0f * unit, 12.0f * unit, x + 10.0f * unit, bottom);
    x += 16.0f * unit;
    g.DrawLine(white, w, x, top, x + 10.0f * unit, top);
    g.DrawLine(white, w, x + 10.0f * unit, top, x, bottom);
    g.DrawLine(white, w, x, bottom, x + 10.0f * unit, bottom);
    x += 16.0f * unit;
    g.DrawLine(white, w, x, top, x, bottom);
    g.DrawLine(white, w, x, top, x + 9.0f * unit, top);
    g.DrawLine(white, w, x + 9.0f * unit, top, x + 9.0f * unit, 14.0f * unit);
    g.DrawLine(white, w, x + 9.0f * unit, 14.0f * unit, x, 14.0f * unit);
    g.DrawLine(white, w, x + 3.0f * unit, 14.0f * unit, x + 10.0f * unit, bottom);
    x += 16.0f * unit;
    g.DrawRectangle(white, w, x, top, 10.0f * unit, bottom - top);
    g.DrawLine(white, w, x + 6.0f * unit, 17.0f * unit, x + 12.0f * unit, bottom + 2.0f * unit);
    x += 18.0f * unit;
    g.DrawLine(white, w, x + 8.0f * unit, top, x + 8.0f * unit, bottom);
    g.DrawLine(white, w, x + 8.0f * unit, bottom, x, bottom);
    g.DrawLine(white, w, x, bottom, x, 17.0f * unit);
    return Save(bitmap, folder, name);
}

} // namespace

int main(int argc, char** argv)
{
    static const char kUsage[] = "usage: kzr_window_pictures <folder>\n"
                                 "Writes the tab strip's icons (147.png to 150.png) and the About picture\n"
                                 "(DLGIMG_ABOUTQJ.png), the printout's logo (PRINTLOGO.png) and the layout\n"
                                 "information pages' pictures (kzrlogo.png, makerlogo.png) and the cloud login\n"
                                 "banner (DLGIMG_LOGINCLD.png) into the folder.\n";
    const CommandLine line = ParseCommandLine(argc, argv, CommandLineSyntax{"kzr_window_pictures", kUsage, {}, 1, 1});
    if (!line.Accepted())
        return line.exitStatus;
    const std::string folder = line.arguments[0];
    const bool ok = WriteIcon(folder, "147", kGrey, false) && WriteIcon(folder, "148", kBlue, false) &&
                    WriteIcon(folder, "149", kGrey, true) && WriteIcon(folder, "150", kBlue, true) &&
                    WriteAboutPicture(folder) && WriteBanner(folder, "PRINTLOGO", 640, 81, 0xFF1B2A44u) &&
                    WriteBanner(folder, "kzrlogo", 306, 42, 0xFF000000u) &&
                    WriteBanner(folder, "makerlogo", 120, 42, 0xFF102A5Cu) &&
                    WriteBanner(folder, "DLGIMG_LOGINCLD", 532, 100, 0xFF3B6FA8u);
    return ok ? 0 : 1;
}
