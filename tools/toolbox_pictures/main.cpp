// kzr_toolbox_pictures: writes the tool box buttons' pictures, 160 x 64
// pixels (the separator 160 x 16), as PNG files named after their resource
// names into a folder. The tool box shows them at half size, 80 x 32 units:
// its label on the left, the symbol in the square of 16 units at the right,
// which the tool box keeps free of the label. A normal picture is a dark
// tile with a light symbol, the selected one the same symbol on a lit tile.
//
//   kzr_toolbox_pictures <folder>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/base/command_line.h"
#include "platform/files/paths.h"
#include "platform/paint/bitmap.h"
#include "tools/picture_files.h"

namespace {

using platform::Graphics;

constexpr int kWidth = 160;
constexpr int kHeight = 64;

// The symbol of each button, drawn on a 64 x 64 grid in its region x 8..56,
// y 30..62; WriteButton scales it into the picture's symbol square.
enum class Symbol {
    Track,
    Ruler,
    Raise,
    Lower,
    Smooth,
    Plane,
    Paint,
    Shade,
    Drill,
    Wire,
    Label,
    Tools,
    Run,
    Drive,
    Shop,
    Package,
    Manual
};

void DrawSymbol(Graphics& g, Symbol s, std::uint32_t c)
{
    switch (s) {
    case Symbol::Track:
        g.FillRectangle(c, 10, 40, 44, 3);
        g.FillRectangle(c, 10, 50, 44, 3);
        for (int x = 12; x < 54; x += 8)
            g.FillRectangle(c, static_cast<float>(x), 37, 3, 19);
        break;
    case Symbol::Ruler:
        g.FillRectangle(c, 8, 48, 48, 3);
        for (int x = 8; x <= 54; x += 6)
            g.FillRectangle(c, static_cast<float>(x), x % 12 == 8 ? 38.0f : 43.0f, 2, 10);
        break;
    case Symbol::Raise:
    case Symbol::Lower:
        for (int i = 0; i < 8; ++i) {
            const int w = s == Symbol::Raise ? 6 + i * 5 : 41 - i * 5;
            g.FillRectangle(c, 32.0f - w / 2.0f, 34.0f + i * 3, static_cast<float>(w), 3);
        }
        break;
    case Symbol::Smooth:
        for (int i = 0; i < 3; ++i)
            g.FillRectangle(c, 10, 38.0f + i * 7, 44, 2);
        break;
    case Symbol::Plane:
        g.FillRectangle(c, 10, 44, 44, 6);
        break;
    case Symbol::Paint:
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                if ((x + y) % 2 == 0)
                    g.FillRectangle(c, 10.0f + x * 7, 34.0f + y * 6, 7, 6);
        break;
    case Symbol::Shade:
        g.FillRectangleGradient(c, 10, c & 0x00FFFFFFu, 54, 10, 36, 44, 18);
        break;
    case Symbol::Drill:
        g.FillRectangle(c, 29, 32, 6, 16);
        for (int i = 0; i < 4; ++i)
            g.FillRectangle(c, 30.0f + i * 0.5f, 48.0f + i * 2, 4.0f - i, 2);
        break;
    case Symbol::Wire:
        g.FillRectangle(c, 14, 34, 3, 24);
        g.FillRectangle(c, 47, 34, 3, 24);
        g.DrawLine(c, 2, 8, 38, 56, 38);
        break;
    case Symbol::Label:
        g.DrawRectangle(c, 2, 14, 36, 36, 18);
        g.FillRectangle(c, 19, 43, 26, 3);
        break;
    case Symbol::Tools:
        g.DrawRectangle(c, 2, 14, 34, 36, 22);
        g.FillRectangle(c, 14, 34, 36, 5);
        break;
    case Symbol::Run:
    case Symbol::Drive:
        // A play mark; the test run has an outline only.
        for (int i = 0; i < 11; ++i) {
            const float h = 22.0f - i * 2.0f;
            if (s == Symbol::Drive || i == 0 || i == 10)
                g.FillRectangle(c, 24.0f + i * 2, 45.0f - h / 2, 2, h);
            else {
                g.FillRectangle(c, 24.0f + i * 2, 45.0f - h / 2, 2, 2);
                g.FillRectangle(c, 24.0f + i * 2, 43.0f + h / 2, 2, 2);
            }
        }
        break;
    case Symbol::Shop:
        g.DrawRectangle(c, 2, 18, 40, 28, 16);
        g.FillRectangle(c, 20, 58, 4, 4);
        g.FillRectangle(c, 40, 58, 4, 4);
        break;
    case Symbol::Package:
        g.DrawRectangle(c, 2, 18, 34, 28, 22);
        g.DrawLine(c, 2, 18, 42, 46, 42);
        break;
    case Symbol::Manual:
        g.DrawRectangle(c, 2, 18, 12, 28, 40);
        for (int i = 0; i < 4; ++i)
            g.FillRectangle(c, 24, 22.0f + i * 8, 16, 2);
        break;
    }
}

bool Save(platform::Bitmap& bitmap, const std::string& folder, const std::string& name)
{
    return SavePicturePng("kzr_toolbox_pictures", bitmap, folder, name);
}

bool WriteButton(const std::string& folder, const char* name, Symbol symbol, bool selected)
{
    platform::Bitmap bitmap(kWidth, kHeight);
    if (bitmap.IsNull())
        return false;
    Graphics g(bitmap);
    g.Clear(selected ? 0xFF3C78C8u : 0xFF3A3F47u);
    g.DrawRectangle(selected ? 0xFF9CC8FFu : 0xFF1E2126u, 2, 1, 1, kWidth - 2, kHeight - 2);
    // The symbol square: the right 32 x 32 pixels, centred in height; the
    // 48 x 32 symbol region shrinks to 32 x 21.
    constexpr float kScale = 32.0f / 48.0f;
    g.TranslateTransform(kWidth - 34.0f, (kHeight - 32.0f * kScale) / 2.0f);
    g.ScaleTransform(kScale, kScale);
    g.TranslateTransform(-8.0f, -30.0f);
    DrawSymbol(g, symbol, selected ? 0xFFFFFFFFu : 0xFFC8CDD4u);
    return Save(bitmap, folder, name);
}

} // namespace

int main(int argc, char** argv)
{
    static const char kUsage[] = "usage: kzr_toolbox_pictures <folder>\n"
                                 "Writes the tool box pictures (TOOLBOX_*.png) into the folder.\n";
    const CommandLine line = ParseCommandLine(argc, argv, CommandLineSyntax{"kzr_toolbox_pictures", kUsage, {}, 1, 1});
    if (!line.Accepted())
        return line.exitStatus;
    const std::string folder = line.arguments[0];
    struct Button {
        const char* stem;
        Symbol symbol;
    };
    static const Button buttons[] = {
        {"TOOLBOX_CONST", Symbol::Track},    {"TOOLBOX_SCALE", Symbol::Ruler},     {"TOOLBOX_L_ADD", Symbol::Raise},
        {"TOOLBOX_L_DEC", Symbol::Lower},    {"TOOLBOX_L_SMOOTH", Symbol::Smooth}, {"TOOLBOX_L_PLANE", Symbol::Plane},
        {"TOOLBOX_L_TEX", Symbol::Paint},    {"TOOLBOX_L_ALPHA", Symbol::Shade},   {"TOOLBOX_L_DRILL", Symbol::Drill},
        {"TOOLBOX_LINE", Symbol::Wire},      {"TOOLBOX_LABEL", Symbol::Label},     {"TOOLBOX_TOOLS", Symbol::Tools},
        {"TOOLBOX_TEST", Symbol::Run},       {"TOOLBOX_DRIVE", Symbol::Drive},     {"TOOLBOX_SHOP", Symbol::Shop},
        {"TOOLBOX_QJINFO", Symbol::Package}, {"TOOLBOX_MANUAL", Symbol::Manual},
    };
    for (const Button& b : buttons)
        for (int selected = 0; selected < 2; ++selected)
            if (!WriteButton(folder, (std::string(b.stem) + (selected ? "1" : "0")).c_str(), b.symbol, selected != 0)) {
                std::fprintf(stderr, "kzr_toolbox_pictures: %s not written\n", b.stem);
                return 1;
            }
    platform::Bitmap sepa(kWidth, 16);
    if (sepa.IsNull())
        return 1;
    Graphics g(sepa);
    g.Clear(0xFF2A2E34u);
    g.FillRectangle(0xFF6A707A, 8, 7, kWidth - 16, 2);
    return Save(sepa, folder, "TOOLBOX_SEPA") ? 0 : 1;
}
