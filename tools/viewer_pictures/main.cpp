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
//                 20 x 20 pixels;
//   _label_base, _label_base_act
//                 the object label's tag, 180 x 14 pixels (the second for
//                 the operated train);
//   _point0 ... _point3, _turn0 ... _turn31, _train0 ... _train7
//                 the label's state marks: a point's branch, a turntable's
//                 stop (its number), a train's kind; 12 x 12 pixels.
//
//   kzr_viewer_pictures <folder>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/base/command_line.h"
#include "platform/files/paths.h"
#include "platform/paint/bitmap.h"
#include "tools/picture_files.h"

namespace {

using platform::Graphics;

// A turntable has at most 16 divisions, each with an exit at both ends.
constexpr int kTurnMarks = 32;
constexpr std::uint32_t kButtonFace = 0xC0202830u;
constexpr std::uint32_t kButtonLit = 0xE0406080u;
constexpr std::uint32_t kSymbol = 0xFFE8E8E8u;
constexpr std::uint32_t kSymbolLit = 0xFFFFFFFFu;

bool Save(platform::Bitmap& bitmap, const std::string& folder, const std::string& name)
{
    return SavePicturePng("kzr_viewer_pictures", bitmap, folder, name);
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

// The label's tag: a dark rounded strip, lit red for the operated train.
bool WriteLabelBase(const std::string& folder, bool active)
{
    platform::Bitmap bitmap(180, 14);
    if (bitmap.IsNull())
        return false;
    Graphics g(bitmap);
    g.Clear(0x00000000u);
    g.FillRectangle(active ? 0xD0A02818u : 0xB8141E3Cu, 0.0f, 0.0f, 180.0f, 14.0f);
    g.DrawRectangle(active ? 0xFFFF8060u : 0xFF5070A0u, 1.0f, 0.5f, 0.5f, 179.0f, 13.0f);
    return Save(bitmap, folder, active ? "_label_base_act" : "_label_base");
}

// Digits 0-9 as 3 x 5 dot patterns, one row a byte (bit 2 the left dot).
constexpr std::uint8_t kDigits[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7},
                                         {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1},
                                         {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};

void DrawDigit(Graphics& g, std::uint32_t colour, int digit, float left, float top)
{
    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 3; ++column)
            if (kDigits[digit][row] & (4 >> column))
                g.FillRectangle(colour, left + float(column), top + float(row) * 2.0f, 1.0f, 2.0f);
}

// A state mark on a 12 x 12 cell: the point's branch as a coloured
// square with as many bars, the turntable's stop as its number, the
// train's kind as a coloured car.
bool WriteLabelMark(const std::string& folder, const std::string& kind, int number)
{
    platform::Bitmap bitmap(12, 12);
    if (bitmap.IsNull())
        return false;
    Graphics g(bitmap);
    g.Clear(0x00000000u);
    static const std::uint32_t kColours[8] = {0xFF50C850u, 0xFFE6C828u, 0xFFE67828u, 0xFFC83CC8u,
                                              0xFF3CA0E6u, 0xFFE63C3Cu, 0xFFC8C8C8u, 0xFF7878FFu};
    if (kind == "_point") {
        g.FillRectangle(kColours[number % 8], 1.0f, 1.0f, 10.0f, 10.0f);
        for (int i = 0; i <= number; ++i)
            g.FillRectangle(0xFF000000u, 3.0f + 2.0f * float(i), 4.0f, 1.0f, 4.0f);
    } else if (kind == "_turn") {
        g.FillRectangle(0xFF303030u, 0.0f, 0.0f, 12.0f, 12.0f);
        if (number >= 10) {
            DrawDigit(g, 0xFFFFD040u, number / 10, 2.0f, 1.0f);
            DrawDigit(g, 0xFFFFD040u, number % 10, 7.0f, 1.0f);
        } else {
            DrawDigit(g, 0xFFFFD040u, number, 4.5f, 1.0f);
        }
    } else {
        g.FillRectangle(kColours[number % 8], 0.0f, 2.0f, 12.0f, 7.0f);
        g.FillRectangle(0xFF203040u, 2.0f, 4.0f, 3.0f, 2.0f);
        g.FillRectangle(0xFF203040u, 7.0f, 4.0f, 3.0f, 2.0f);
        g.FillRectangle(0xFF202020u, 2.0f, 9.0f, 2.0f, 2.0f);
        g.FillRectangle(0xFF202020u, 8.0f, 9.0f, 2.0f, 2.0f);
    }
    return Save(bitmap, folder, kind + std::to_string(number));
}

} // namespace

int main(int argc, char** argv)
{
    static const char kUsage[] = "usage: kzr_viewer_pictures <folder>\n"
                                 "Writes the viewer's console bar pictures (buttons, logo, bar) into the folder.\n";
    const CommandLine line = ParseCommandLine(argc, argv, CommandLineSyntax{"kzr_viewer_pictures", kUsage, {}, 1, 1});
    if (!line.Accepted())
        return line.exitStatus;
    const std::string folder = line.arguments[0];
    bool ok = true;
    for (const char* name : {"view_esc", "view_max", "view_icon", "view_tool", "view_tag", "view_map"})
        ok = WriteButton(folder, name, false) && WriteButton(folder, name, true) && ok;
    ok = WriteLogo(folder) && ok;
    ok = WriteBar(folder) && ok;
    for (const char* name : {"mini_turntable", "mini_camera", "mini_point0", "mini_point1", "mini_point2",
                             "mini_point3", "mini_point4", "mini_point5", "mini_train", "mini_train_act"})
        ok = WriteIcon(folder, name) && ok;
    ok = WriteCursor(folder) && ok;
    ok = WriteLabelBase(folder, false) && WriteLabelBase(folder, true) && ok;
    for (int i = 0; i < 4; ++i)
        ok = WriteLabelMark(folder, "_point", i) && ok;
    for (int i = 0; i < kTurnMarks; ++i)
        ok = WriteLabelMark(folder, "_turn", i) && ok;
    for (int i = 0; i < 8; ++i)
        ok = WriteLabelMark(folder, "_train", i) && ok;
    return ok ? 0 : 1;
}
