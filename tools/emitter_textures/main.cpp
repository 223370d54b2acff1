// kzr_emitter_textures: writes the nine built-in emitter pictures as PNG
// files named after their resource names into a folder.
//
//   kzr_emitter_textures <folder>
#include <cstdio>
#include <cstring>
#include <string>

#include "emitter_pictures.h"
#include "platform/bitmap.h"
#include "platform/paths.h"

int main(int argc, char** argv)
{
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
        std::fputs("usage: kzr_emitter_textures <folder>\n"
                   "Writes the built-in emitter pictures (emit_*.png) into the folder.\n",
                   argc == 2 ? stdout : stderr);
        return argc == 2 ? 0 : 2;
    }
    const std::string folder = argv[1];
    for (int i = 0; i < kEmitterPictureCount; ++i) {
        const EmitterPictureInfo& info = GetEmitterPictureInfo(i);
        const std::vector<std::uint8_t> pixels = DrawEmitterPicture(i);
        platform::Bitmap bitmap(info.size, info.size);
        if (bitmap.IsNull()) {
            std::fprintf(stderr, "kzr_emitter_textures: no memory for %s\n", info.resourceName);
            return 1;
        }
        for (int y = 0; y < info.size; ++y)
            std::memcpy(bitmap.Bits() + static_cast<std::ptrdiff_t>(y) * bitmap.Stride(),
                        pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(info.size) * 4,
                        static_cast<std::size_t>(info.size) * 4);
        const std::string path = folder + "/" + info.resourceName + ".png";
        if (bitmap.SavePng(platform::FromNativePath(path)) != 0) {
            std::fprintf(stderr, "kzr_emitter_textures: %s: cannot be written\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
