// kzr_emitter_textures: writes the nine built-in emitter pictures as PNG
// files named after their resource names into a folder.
//
//   kzr_emitter_textures <folder>
//
// A missing folder is made; options are parsed as the other tools do, so a
// mistyped option is refused instead of becoming a folder name.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/command_line.h"
#include "emitter_pictures.h"
#include "platform/files/paths.h"
#include "platform/paint/bitmap.h"
#include "tools/picture_files.h"

namespace {

constexpr char kUsage[] = "usage: kzr_emitter_textures <folder>\n"
                          "Writes the built-in emitter pictures (emit_*.png) into the folder, which is made\n"
                          "when missing.\n";

} // namespace

int main(int argc, char** argv)
{
    const CommandLine line = ParseCommandLine(argc, argv, CommandLineSyntax{"kzr_emitter_textures", kUsage, {}, 1, 1});
    if (!line.Accepted())
        return line.exitStatus;
    const std::string folder = line.arguments[0];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!std::filesystem::is_directory(folder, error)) {
        std::fprintf(stderr, "kzr_emitter_textures: cannot create the folder %s\n", folder.c_str());
        return 1;
    }
    for (int i = 0; i < kEmitterPictureCount; ++i) {
        const EmitterPictureInfo& info = GetEmitterPictureInfo(i);
        if (!SaveRgbaPicturePng("kzr_emitter_textures", DrawEmitterPicture(i), info.size, folder, info.resourceName))
            return 1;
    }
    return 0;
}
