/*
 * Decodes, saves and colour-keys bitmaps, and finds named images through one program-wide lookup.
 * LoadImageResource asks the lookup for encoded bytes and passes them to CreateBitmapFromMemory.
 * The lookup has to be set before the first load by name, and nothing here locks it.
 */
#include "core/image/bitmap_utils.h"

#include "platform/paint/bitmap.h"

namespace {

// Built on first use, so it exists even when another file's static initialiser sets the lookup.
ImageResourceLookup& ResourceLookup()
{
    static ImageResourceLookup lookup;
    return lookup;
}

} // namespace

std::unique_ptr<platform::Bitmap> CreateBitmapFromMemory(const void* bytes, std::size_t count)
{
    if (!bytes || count == 0)
        return nullptr;
    return platform::Bitmap::Decode(bytes, count);
}

int SaveBitmapAsBmp(platform::Bitmap& bitmap, const std::u16string& path)
{
    return bitmap.SaveBmp(path);
}

int SaveBitmapAsPng(platform::Bitmap& bitmap, const std::u16string& path)
{
    return bitmap.SavePng(path);
}

void MakeBlackTransparent(platform::Bitmap& bitmap)
{
    std::uint8_t* bits = bitmap.Bits();
    if (!bits)
        return;
    for (int y = 0; y < bitmap.Height(); ++y) {
        std::uint8_t* p = bits + size_t(y) * size_t(bitmap.Stride());
        for (int x = 0; x < bitmap.Width(); ++x, p += 4)
            if (p[0] == 0 && p[1] == 0 && p[2] == 0)
                p[3] = 0;
    }
}

void SetImageResourceLookup(ImageResourceLookup lookup)
{
    ResourceLookup() = std::move(lookup);
}

bool LoadImageResourceBytes(const std::u16string& name, const std::u16string& type, std::vector<unsigned char>& bytes)
{
    // Bytes left from an earlier call would otherwise pass the test for a non-empty result.
    bytes.clear();
    const ImageResourceLookup& lookup = ResourceLookup();
    return lookup && lookup(name, type, bytes) && !bytes.empty();
}

std::unique_ptr<platform::Bitmap> LoadImageResource(const std::u16string& name, const std::u16string& type)
{
    const ImageResourceLookup& lookup = ResourceLookup();
    std::vector<unsigned char> bytes;
    if (!lookup || !lookup(name, type, bytes) || bytes.empty())
        return nullptr;
    return CreateBitmapFromMemory(bytes.data(), bytes.size());
}
