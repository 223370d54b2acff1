// The sector store on arbitrary index and sector files: open, read every
// record, rewrite and delete one, and flush.
//
// The files live in a folder in memory (/dev/shm where there is one), and
// one store object is opened anew for every run: opening starts from the
// files alone, and the store's large buffers are made once instead of being
// mapped and unmapped again in every run (that was most of a run's time).
#include "core/store/sector_store.h"
#include "platform/files/paths.h"

#include "fuzz/scratch_folder.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

using fuzz_support::WriteFile;

std::filesystem::path g_folder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_folder = fuzz_support::MakeScratchFolder("kzr_fuzz_vdisk_");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Two bytes give the index length; the index follows, the rest is the
    // sector file. Short sector files are padded with zeros to whole sectors
    // so that chains have something to walk.
    if (size < 2)
        return 0;
    const std::size_t indexLength = std::min<std::size_t>(size - 2, data[0] | data[1] << 8);
    WriteFile(g_folder / "s.vdix", data + 2, indexLength);
    static std::vector<std::uint8_t> sectors;
    sectors.assign(data + 2 + indexLength, data + size);
    sectors.resize((sectors.size() / CVDisk::kSectorSize + 2) * CVDisk::kSectorSize, 0);
    WriteFile(g_folder / "s.vdsd", sectors.data(), sectors.size());

    static CVDisk disk;
    disk.Open(platform::FromNativePath((g_folder / "s").string()), nullptr);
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
    return 0;
}
