// kzr_land_textures: writes the land pictures (LAND_*.png) as PNG
// files named after their resource names into a folder.
//
//   kzr_land_textures <folder>
#include <cstdio>
#include <cstring>
#include <string>

#include "land_pictures.h"
#include "platform/bitmap.h"
#include "platform/paths.h"
#include "tools/picture_files.h"

int main(int argc, char** argv)
{
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
        std::fputs("usage: kzr_land_textures <folder>\n"
                   "Writes the land pictures (LAND_*.png) into the folder.\n",
                   argc == 2 ? stdout : stderr);
        return argc == 2 ? 0 : 2;
    }
    const std::string folder = argv[1];
    for (int i = 0; i < kLandPictureCount; ++i) {
        const LandPictureInfo& info = GetLandPictureInfo(i);
        if (!SaveRgbaPicturePng("kzr_land_textures", DrawLandPicture(i), info.size, folder, info.resourceName))
            return 1;
    }
    return 0;
}
