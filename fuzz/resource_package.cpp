// The resource package reader on arbitrary package bytes, and the script
// builder on arbitrary script text.
#include "core/store/resource_package.h"
#include "platform/paths.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

const std::filesystem::path& Folder()
{
    static const std::filesystem::path folder = [] {
        auto p = std::filesystem::temp_directory_path() / "kzr_fuzz_res";
        std::filesystem::create_directories(p);
        return p;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the reader: packages or build scripts.
    if (data[0] & 1) {
        const auto path = Folder() / "input.res";
        if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(data + 1, 1, size - 1, f);
            std::fclose(f);
        }
        CAResource res;
        res.ReadFile(platform::FromNativePath(path.string()));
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
