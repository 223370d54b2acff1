// kzr_setup_pictures: writes the setup launcher's pictures into a folder:
// the 640 x 380 background "base.jpg" and the 325 x 40 buttons SETUP0,
// SETUP1, QUIT0 and QUIT1 (normal and hover look) as PNG files named after
// their resource names.
//
//   kzr_setup_pictures <folder>
#include <cstdio>
#include <string>

#include "platform/bitmap.h"
#include "platform/paths.h"
#include "platform/utf.h"

namespace {

using platform::Bitmap;
using platform::Graphics;

constexpr const char16_t* kFont = u"Noto Sans CJK JP";

bool Background(const std::u16string& folder)
{
    Bitmap bitmap(640, 380);
    Graphics g(bitmap);
    g.FillRectangleGradient(0xFF0B2A4A, 0, 0xFF3C7DB0, 640, 0, 0, 640, 380);
    // Sleepers and two rails running across the lower part.
    for (int x = 0; x < 640; x += 22)
        g.FillRectangle(0xFF5A4632, static_cast<float>(x), 330, 12, 34);
    g.FillRectangle(0xFFC8CCD0, 0, 336, 640, 4);
    g.FillRectangle(0xFFC8CCD0, 0, 354, 640, 4);
    g.DrawString(u"KZRQJ", kFont, 56, 0xFFFFFFFF, 32, 48, false);
    g.DrawString(u"カゼミルQJ", kFont, 26, 0xFFE0ECF8, 36, 124, false);
    g.DrawString(u"Setup", kFont, 22, 0xFFB8D0E8, 36, 168, false);
    return bitmap.SaveJpeg(folder + u"/base.jpg") == 0;
}

bool Button(const std::u16string& folder, const char16_t* name, const char16_t* label, bool hover)
{
    Bitmap bitmap(325, 40);
    Graphics g(bitmap);
    g.FillRectangleGradient(hover ? 0xFFF2A23A : 0xFF1E4F7A, 0, hover ? 0xFFE07B12 : 0xFF163C5E, 325, 0, 0, 325, 40);
    g.DrawRectangle(hover ? 0xFFFFE2B0 : 0xFF8FB4D6, 2, 1, 1, 323, 38);
    g.DrawString(label, kFont, 20, 0xFFFFFFFF, 24, 6, false);
    return bitmap.SavePng(folder + u"/" + name + u".png") == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::u16string folder = platform::FromNativePath(argv[1]);
    if (!platform::MakeDirectories(folder)) {
        std::fprintf(stderr, "kzr_setup_pictures: cannot make %s\n", argv[1]);
        return 1;
    }
    const bool ok = Background(folder) && Button(folder, u"SETUP0", u"SETUP  セットアップ", false) &&
                    Button(folder, u"SETUP1", u"SETUP  セットアップ", true) &&
                    Button(folder, u"QUIT0", u"QUIT  終了", false) && Button(folder, u"QUIT1", u"QUIT  終了", true);
    if (!ok) {
        std::fprintf(stderr, "kzr_setup_pictures: cannot write the pictures into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
