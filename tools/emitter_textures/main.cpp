// kzr_emitter_textures: writes the nine built-in emitter pictures as PNG
// files named after their resource names into a folder.
//
//   kzr_emitter_textures <folder>
//
// A missing folder is made; options are parsed as the other tools do, so a
// mistyped option is refused instead of becoming a folder name.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "emitter_pictures.h"
#include "platform/bitmap.h"
#include "platform/paths.h"

namespace {

constexpr char kUsage[] = "usage: kzr_emitter_textures <folder>\n"
                          "Writes the built-in emitter pictures (emit_*.png) into the folder, which is made\n"
                          "when missing.\n";

int Usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "kzr_emitter_textures: unknown option %s\n", argv[i]);
            return Usage();
        }
    }
    if (argc != 2)
        return Usage();
    const std::string folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!std::filesystem::is_directory(folder, error)) {
        std::fprintf(stderr, "kzr_emitter_textures: cannot create the folder %s\n", folder.c_str());
        return 1;
    }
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
