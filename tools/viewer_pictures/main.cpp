// kzr_viewer_pictures: writes the cells of the viewer's two overlay atlases
// as PNG files named after their resource names into a folder:
//   view_esc, view_max, view_icon, view_tool, view_tag, view_map
//                 the console bar's buttons, 32 x 32 pixels, each also with
//                 "1" appended: the same picture lit while the pointer is
//                 over it;
//   view_logo     the bar's logo, 136 x 30 pixels: a short train;
//   view_bar      the bar's background, 8 x 8 pixels of white (the bar
//                 tints and stretches it);
//   mini_turntable, mini_camera, mini_cursor, mini_point0 ... mini_point5,
//   mini_train, mini_train_act
//                 the mini-map's icons, 16 x 16 pixels, and its eye cursor,
//                 20 x 20 pixels.
//
//   kzr_viewer_pictures <folder>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/bitmap.h"
#include "platform/paths.h"

namespace {

using platform::Graphics;

constexpr std::uint32_t kButtonFace = 0xC0202830u;
constexpr std::uint32_t kButtonLit = 0xE0406080u;
constexpr std::uint32_t kSymbol = 0xFFE8E8E8u;
constexpr std::uint32_t kSymbolLit = 0xFFFFFFFFu;

bool Save(platform::Bitmap& bitmap, const std::string& folder, const std::string& name)
{
    const std::string path = folder + "/" + name + ".png";
    if (bitmap.SavePng(platform::FromNativePath(path)) != 0) {
        std::fprintf(stderr, "kzr_viewer_pictures: %s: cannot be written\n", path.c_str());
        return false;
    }
    return true;
}

// One console button: a rounded face with its symbol.
bool WriteButton(const std::string& folder, const std::string& name, bool lit)
{
    platform::Bitmap bitmap(32, 32);
    if (bitmap.IsNull())
        return false;
    Graphics g(bitmap);
    g.Clear(0x00000000u);
    g.FillRectangle(lit ? kButtonLit : kButtonFace, 2.0f, 2.0f, 28.0f, 28.0f);
    g.DrawRectangle(lit ? kSymbolLit : 0xFF606870u, 1.0f, 2.5f, 2.5f, 27.0f, 27.0f);
    const std::uint32_t c = lit ? kSymbolLit : kSymbol;
    if (name == "view_esc") { // a cross: leave the viewer
        g.DrawLine(c, 2.5f, 10.0f, 10.0f, 22.0f, 22.0f);
        g.DrawLine(c, 2.5f, 22.0f, 10.0f, 10.0f, 22.0f);
    } else if (name == "view_max") { // a window frame
        g.DrawRectangle(c, 2.0f, 9.0f, 9.0f, 14.0f, 13.0f);
        g.FillRectangle(c, 9.0f, 9.0f, 14.0f, 3.0f);
    } else if (name == "view_icon") { // a bar at the bottom: minimise
        g.FillRectangle(c, 9.0f, 20.0f, 14.0f, 3.0f);
    } else if (name == "view_tool") { // a panel with rows
        g.DrawRectangle(c, 1.5f, 9.0f, 8.0f, 14.0f, 16.0f);
        for (int row = 0; row < 3; ++row)
            g.FillRectangle(c, 11.0f, 11.0f + 4.0f * float(row), 10.0f, 2.0f);
    } else if (name == "view_tag") { // a label tag
        g.DrawRectangle(c, 1.5f, 8.0f, 11.0f, 16.0f, 10.0f);
        g.DrawLine(c, 1.5f, 12.0f, 21.0f, 16.0f, 25.0f);
        g.DrawLine(c, 1.5f, 16.0f, 25.0f, 16.0f, 21.0f);
    } else if (name == "view_map") { // a folded map
        g.DrawLine(c, 1.5f, 8.0f, 10.0f, 13.0f, 8.0f);
        g.DrawLine(c, 1.5f, 13.0f, 8.0f, 19.0f, 10.0f);
        g.DrawLine(c, 1.5f, 19.0f, 10.0f, 24.0f, 8.0f);
        g.DrawLine(c, 1.5f, 24.0f, 8.0f, 24.0f, 22.0f);
        g.DrawLine(c, 1.5f, 24.0f, 22.0f, 19.0f, 24.0f);
        g.DrawLine(c, 1.5f, 19.0f, 24.0f, 13.0f, 22.0f);
        g.DrawLine(c, 1.5f, 13.0f, 22.0f, 8.0f, 24.0f);
        g.DrawLine(c, 1.5f, 8.0f, 24.0f, 8.0f, 10.0f);
        g.DrawLine(c, 1.0f, 13.0f, 8.0f, 13.0f, 22.0f);
        g.DrawLine(c, 1.0f, 19.0f, 10.0f, 19.0f, 24.0f);
    }
    return Save(bitmap, folder, lit ? name + "1" : name);
}

// The logo: a short train on a rail over its sleepers.
bool WriteLogo(const std::string& folder)
{
    platform::Bitmap bitmap(136, 30);
    if (bitmap.IsNull())
        return false;
    Graphics g(bitmap);
    g.Clear(0x00000000u);
    g.FillRectangle(0xFFF7B610u, 4.0f, 21.0f, 128.0f, 3.0f);
    for (int i = 0; i < 8; ++i)
        g.FillRectangle(0xFF8C6A3Cu, 8.0f + 16.0f * float(i), 24.0f, 6.0f, 3.0f);
    for (int car = 0; car < 3; ++car) {
        const float x = 10.0f + 40.0f * float(car);
        g.FillRectangle(car == 0 ? 0xFFE04040u : 0xFFE8E8E8u, x, 6.0f, 36.0f, 13.0f);
        for (int window = 0; window < 4; ++window)
            g.FillRectangle(0xFF304060u, x + 4.0f + 8.0f * float(window), 9.0f, 5.0f, 4.0f);
    }
    return Save(bitmap, folder, "view_logo");
}

bool WriteBar(const std::string& folder)
{
    platform::Bitmap bitmap(8, 8);
    if (bitmap.IsNull())
        return false;
    Graphics g(bitmap);
    g.Clear(0xFFFFFFFFu);
    return Save(bitmap, folder, "view_bar");
}

// A mini-map icon on a 16 x 16 cell.
bool WriteIcon(const std::string& folder, const std::string& name)
{
    platform::Bitmap bitmap(16, 16);
    if (bitmap.IsNull())
        return false;
    Graphics g(bitmap);
    g.Clear(0x00000000u);
    if (name == "mini_turntable") {
        g.DrawRectangle(0xFFFFFFFFu, 2.0f, 2.0f, 2.0f, 12.0f, 12.0f);
        g.FillRectangle(0xFFFFD040u, 3.0f, 7.0f, 10.0f, 2.0f);
    } else if (name == "mini_camera") {
        g.FillRectangle(0xFF40C0FFu, 2.0f, 5.0f, 9.0f, 7.0f);
        g.DrawLine(0xFF40C0FFu, 2.0f, 11.0f, 8.5f, 14.0f, 5.0f);
        g.DrawLine(0xFF40C0FFu, 2.0f, 11.0f, 8.5f, 14.0f, 12.0f);
    } else if (name == "mini_train" || name == "mini_train_act") {
        const std::uint32_t c = name == "mini_train" ? 0xFF40E040u : 0xFFFF4040u;
        g.FillRectangle(c, 2.0f, 4.0f, 12.0f, 8.0f);
        g.DrawRectangle(0xFF000000u, 1.0f, 2.5f, 4.5f, 11.0f, 7.0f);
    } else {
        // mini_point0 ... mini_point5: a diamond whose colour and bar tell
        // the branch the point is set to.
        static const std::uint32_t kBranchColours[6] = {0xFFFFFFFFu, 0xFFFF8000u, 0xFF00C0FFu,
                                                        0xFFFF40FFu, 0xFFFFFF00u, 0xFF80FF80u};
        const int branch = name.back() - '0';
        const std::uint32_t c = kBranchColours[branch >= 0 && branch < 6 ? branch : 0];
        g.DrawLine(c, 3.0f, 8.0f, 2.0f, 14.0f, 8.0f);
        g.DrawLine(c, 3.0f, 14.0f, 8.0f, 8.0f, 14.0f);
        g.DrawLine(c, 3.0f, 8.0f, 14.0f, 2.0f, 8.0f);
        g.DrawLine(c, 3.0f, 2.0f, 8.0f, 8.0f, 2.0f);
        for (int i = 0; i <= branch && i < 6; ++i)
            g.FillRectangle(c, 5.0f + 1.0f * float(i), 7.0f, 1.0f, 2.0f);
    }
    return Save(bitmap, folder, name);
}

// The eye cursor: a ring with a dot, centred in its 20 x 20 cell.
bool WriteCursor(const std::string& folder)
{
    platform::Bitmap bitmap(20, 20);
    if (bitmap.IsNull())
        return false;
    Graphics g(bitmap);
    g.Clear(0x00000000u);
    g.DrawRectangle(0xFFFF3030u, 2.0f, 3.0f, 3.0f, 14.0f, 14.0f);
    g.FillRectangle(0xFFFF3030u, 8.0f, 8.0f, 4.0f, 4.0f);
    return Save(bitmap, folder, "mini_cursor");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kzr_viewer_pictures <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    bool ok = true;
    for (const char* name : {"view_esc", "view_max", "view_icon", "view_tool", "view_tag", "view_map"})
        ok = WriteButton(folder, name, false) && WriteButton(folder, name, true) && ok;
    ok = WriteLogo(folder) && ok;
    ok = WriteBar(folder) && ok;
    for (const char* name : {"mini_turntable", "mini_camera", "mini_point0", "mini_point1", "mini_point2",
                             "mini_point3", "mini_point4", "mini_point5", "mini_train", "mini_train_act"})
        ok = WriteIcon(folder, name) && ok;
    ok = WriteCursor(folder) && ok;
    return ok ? 0 : 1;
}
