#pragma once
// The picture tools' output: each picture a PNG file of the resource
// package, named after its resource name, in the folder the tool is given.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files/paths.h"
#include "platform/paint/bitmap.h"

// folder/name.png; false, with a line on stderr that names the tool, when it
// cannot be written.
inline bool SavePicturePng(const char* tool, platform::Bitmap& bitmap, const std::string& folder,
                           const std::string& name)
{
    const std::string path = folder + "/" + name + ".png";
    if (bitmap.SavePng(platform::FromNativePath(path)) != 0) {
        std::fprintf(stderr, "%s: %s: cannot be written\n", tool, path.c_str());
        return false;
    }
    return true;
}

// A square picture of `size` pixels given as RGBA rows, the same way.
inline bool SaveRgbaPicturePng(const char* tool, const std::vector<std::uint8_t>& pixels, int size,
                               const std::string& folder, const std::string& name)
{
    platform::Bitmap bitmap(size, size);
    if (bitmap.IsNull()) {
        std::fprintf(stderr, "%s: no memory for %s\n", tool, name.c_str());
        return false;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(size) * 4;
    for (int y = 0; y < size; ++y)
        std::memcpy(bitmap.Bits() + static_cast<std::ptrdiff_t>(y) * bitmap.Stride(),
                    pixels.data() + static_cast<std::size_t>(y) * rowBytes, rowBytes);
    return SavePicturePng(tool, bitmap, folder, name);
}
