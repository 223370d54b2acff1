// The resource package reader on arbitrary package bytes in memory, and the
// script builder on arbitrary script text.
#include "core/store/resource_package.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the reader: packages or build scripts.
    if (data[0] & 1) {
        CAResource res;
        res.ReadMemory(data + 1, size - 1, u"input.res");
        std::uint64_t n = 0;
        for (const ResEntry* e = res.FirstEntry(); e; e = e->next.get())
            res.GetData(e->name, &n);
        res.GetData(u"SPRITE_VSH", &n);
    } else {
        std::u16string text((size - 1) / 2, u'\0');
        for (std::size_t i = 0; i < text.size(); ++i)
            text[i] = char16_t(data[1 + 2 * i] | data[2 + 2 * i] << 8);
        CAResource res;
        res.BuildFromText(text.data(), text.size());
    }
    return 0;
}
