#pragma once
// Loading, saving and converting 32-bit ARGB bitmaps (platform::Bitmap).
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class Bitmap;
}

// A new bitmap decoded from PNG, BMP, JPEG or GIF bytes; null without bytes.
// Undecodable bytes still give a bitmap whose image is null (width and
// height 0) and whose status is the decoder's error.
std::unique_ptr<platform::Bitmap> CreateBitmapFromMemory(const void* bytes, std::size_t count);

// 0 on success, else the bitmap status code.
int SaveBitmapAsBmp(platform::Bitmap& bitmap, const std::u16string& path);
int SaveBitmapAsPng(platform::Bitmap& bitmap, const std::u16string& path);

// Every pixel whose blue, green and red bytes are all 0 gets alpha 0.
void MakeBlackTransparent(platform::Bitmap& bitmap);

// The program's own images (panel pictures) are named items that the
// application serves from its resource package. `type` is the resource type
// ("PNG"). Until a lookup is set, no image is found.
using ImageResourceLookup =
    std::function<bool(const std::u16string& name, const std::u16string& type, std::vector<unsigned char>& bytes)>;
void SetImageResourceLookup(ImageResourceLookup lookup);
std::unique_ptr<platform::Bitmap> LoadImageResource(const std::u16string& name, const std::u16string& type);
// The encoded bytes of such an image; false when it is not found.
bool LoadImageResourceBytes(const std::u16string& name, const std::u16string& type, std::vector<unsigned char>& bytes);
