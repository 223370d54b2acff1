// kzr_land_textures: writes the land pictures (LAND_*.png) as PNG
// files named after their resource names into a folder.
//
//   kzr_land_textures <folder>
#include <cstdio>
#include <string>

#include "core/base/command_line.h"
#include "land_pictures.h"
#include "platform/files/paths.h"
#include "platform/paint/bitmap.h"
#include "tools/picture_files.h"

namespace {

constexpr char kUsage[] = "usage: kzr_land_textures <folder>\n"
                          "Writes the land pictures (LAND_*.png) into the folder.\n";

} // namespace

int main(int argc, char** argv)
{
    const CommandLine line = ParseCommandLine(argc, argv, CommandLineSyntax{"kzr_land_textures", kUsage, {}, 1, 1});
    if (!line.Accepted())
        return line.exitStatus;
    const std::string folder = line.arguments[0];
    for (int i = 0; i < kLandPictureCount; ++i) {
        const LandPictureInfo& info = GetLandPictureInfo(i);
        if (!SaveRgbaPicturePng("kzr_land_textures", DrawLandPicture(i), info.size, folder, info.resourceName))
            return 1;
    }
    return 0;
}
