// kzr_setup_pictures: writes the setup launcher's pictures into a folder:
// the 640 x 380 background "base.jpg" and the 325 x 40 buttons SETUP0,
// SETUP1, QUIT0 and QUIT1 (normal and hover look) as PNG files named after
// their resource names.
//
//   kzr_setup_pictures <folder>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/base/command_line.h"
#include "platform/encoding/utf.h"
#include "platform/files/paths.h"
#include "platform/paint/bitmap.h"

namespace {

using platform::Bitmap;
using platform::Graphics;

constexpr const char16_t* kFont = u"Noto Sans CJK JP";

constexpr char kUsage[] = "usage: kzr_setup_pictures <folder>\n"
                          "Writes the setup launcher's background base.jpg and its buttons SETUP0, SETUP1,\n"
                          "QUIT0 and QUIT1 (.png) into the folder, which is made when missing.\n";

struct Picture {
    std::unique_ptr<Bitmap> bitmap;
    std::u16string fileName;
    bool jpeg = false;
};

Picture Background()
{
    Picture picture{std::make_unique<Bitmap>(640, 380), u"base.jpg", true};
    Graphics g(*picture.bitmap);
    g.FillRectangleGradient(0xFF0B2A4A, 0, 0xFF3C7DB0, 640, 0, 0, 640, 380);
    // Sleepers and two rails running across the lower part.
    for (int x = 0; x < 640; x += 22)
        g.FillRectangle(0xFF5A4632, static_cast<float>(x), 330, 12, 34);
    g.FillRectangle(0xFFC8CCD0, 0, 336, 640, 4);
    g.FillRectangle(0xFFC8CCD0, 0, 354, 640, 4);
    g.DrawString(u"KZRQJ", kFont, 56, 0xFFFFFFFF, 32, 48, false);
    g.DrawString(u"カゼミルQJ", kFont, 26, 0xFFE0ECF8, 36, 124, false);
    g.DrawString(u"Setup", kFont, 22, 0xFFB8D0E8, 36, 168, false);
    return picture;
}

Picture Button(const char16_t* name, const char16_t* label, bool hover)
{
    Picture picture{std::make_unique<Bitmap>(325, 40), std::u16string(name) + u".png", false};
    Graphics g(*picture.bitmap);
    g.FillRectangleGradient(hover ? 0xFFF2A23A : 0xFF1E4F7A, 0, hover ? 0xFFE07B12 : 0xFF163C5E, 325, 0, 0, 325, 40);
    g.DrawRectangle(hover ? 0xFFFFE2B0 : 0xFF8FB4D6, 2, 1, 1, 323, 38);
    g.DrawString(label, kFont, 20, 0xFFFFFFFF, 24, 6, false);
    return picture;
}

} // namespace

int main(int argc, char** argv)
{
    const CommandLine line = ParseCommandLine(argc, argv, CommandLineSyntax{"kzr_setup_pictures", kUsage, {}, 1, 1});
    if (!line.Accepted())
        return line.exitStatus;
    const std::string& name = line.arguments[0];
    // Every picture is drawn before anything is written, so a run that
    // cannot draw leaves nothing behind.
    std::vector<Picture> pictures;
    pictures.push_back(Background());
    pictures.push_back(Button(u"SETUP0", u"SETUP  セットアップ", false));
    pictures.push_back(Button(u"SETUP1", u"SETUP  セットアップ", true));
    pictures.push_back(Button(u"QUIT0", u"QUIT  終了", false));
    pictures.push_back(Button(u"QUIT1", u"QUIT  終了", true));
    for (const Picture& picture : pictures) {
        if (picture.bitmap->IsNull()) {
            std::fprintf(stderr, "kzr_setup_pictures: cannot draw the pictures\n");
            return 1;
        }
    }
    // The outermost folder this run makes, removed again on a failure.
    std::error_code error;
    std::filesystem::path made;
    for (std::filesystem::path p = std::filesystem::absolute(name, error);
         !p.empty() && !std::filesystem::exists(p, error); p = p.parent_path())
        made = p;
    const std::u16string folder = platform::FromNativePath(name);
    if (!platform::MakeDirectories(folder)) {
        std::fprintf(stderr, "kzr_setup_pictures: cannot make %s\n", name.c_str());
        return 1;
    }
    std::vector<std::u16string> written;
    for (Picture& picture : pictures) {
        const std::u16string path = folder + u"/" + picture.fileName;
        if ((picture.jpeg ? picture.bitmap->SaveJpeg(path) : picture.bitmap->SavePng(path)) != 0) {
            std::fprintf(stderr, "kzr_setup_pictures: cannot write the pictures into %s\n", name.c_str());
            // A half set would pass for a whole one in the next build.
            for (const std::u16string& done : written)
                platform::RemoveFile(done);
            platform::RemoveFile(path);
            if (!made.empty())
                std::filesystem::remove_all(made, error);
            return 1;
        }
        written.push_back(path);
    }
    return 0;
}
