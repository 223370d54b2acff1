// The sector store on arbitrary index and sector files: open, read every
// record, rewrite and delete one, and flush.
#include "core/sector_store.h"
#include "platform/paths.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

const std::filesystem::path& Folder()
{
    static const std::filesystem::path folder = [] {
        auto p = std::filesystem::temp_directory_path() / "kzr_fuzz_vdisk";
        std::filesystem::create_directories(p);
        return p;
    }();
    return folder;
}

void WriteFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size)
{
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Two bytes give the index length; the index follows, the rest is the
    // sector file. Short sector files are padded with zeros to whole sectors
    // so that chains have something to walk.
    if (size < 2)
        return 0;
    const std::size_t indexLength = std::min<std::size_t>(size - 2, data[0] | data[1] << 8);
    WriteFile(Folder() / "s.vdix", data + 2, indexLength);
    std::vector<std::uint8_t> sectors(data + 2 + indexLength, data + size);
    sectors.resize((sectors.size() / CVDisk::kSectorSize + 2) * CVDisk::kSectorSize, 0);
    WriteFile(Folder() / "s.vdsd", sectors.data(), sectors.size());

    CVDisk disk;
    disk.Open(platform::FromNativePath((Folder() / "s").string()), nullptr);
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < disk.GetEntryCount() && i < 64; ++i) {
        const VDiskEntry e = disk.GetEntry(i);
        disk.LoadDataVector(e.id, e.subId, out);
    }
    if (disk.GetEntryCount() > 0) {
        const VDiskEntry e = disk.GetEntry(0);
        const std::uint8_t small[40] = {1, 2, 3};
        disk.SaveData(e.id, e.subId, small, sizeof small, 0, nullptr);
        disk.DeleteData(disk.GetEntry(disk.GetEntryCount() - 1).id, disk.GetEntry(disk.GetEntryCount() - 1).subId);
    }
    disk.Flush(nullptr);
    disk.Close(nullptr);
    return 0;
}
