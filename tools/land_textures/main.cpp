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
        const std::vector<std::uint8_t> pixels = DrawLandPicture(i);
        platform::Bitmap bitmap(info.size, info.size);
        if (bitmap.IsNull()) {
            std::fprintf(stderr, "kzr_land_textures: no memory for %s\n", info.resourceName);
            return 1;
        }
        for (int y = 0; y < info.size; ++y)
            std::memcpy(bitmap.Bits() + static_cast<std::ptrdiff_t>(y) * bitmap.Stride(),
                        pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(info.size) * 4,
                        static_cast<std::size_t>(info.size) * 4);
        const std::string path = folder + "/" + info.resourceName + ".png";
        if (bitmap.SavePng(platform::FromNativePath(path)) != 0) {
            std::fprintf(stderr, "kzr_land_textures: %s: cannot be written\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
