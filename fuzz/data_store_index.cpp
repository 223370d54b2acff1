// The compressed store on an arbitrary index file: open it and, when the
// index reads, read every entry, store one more item and save the index
// again.
//
// The store's files live in a folder in memory (/dev/shm where there is one)
// given to the store as the user's data folder, so a run costs no disk
// writes, and the working folder stays where the fuzzer was started: corpus
// folders and artifact paths given relative to it keep working.
#include "core/store/data_store.h"

#include "fuzz/scratch_folder.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

using fuzz_support::WriteFile;

std::filesystem::path g_storeFolder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const auto folder = fuzz_support::MakeScratchFolder("kzr_fuzz_dsx_");
    g_storeFolder = folder / "store";
    std::filesystem::create_directories(g_storeFolder);
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    std::vector<std::uint8_t> payload(4096);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = std::uint8_t(i * 7);
    WriteFile(g_storeFolder / "fz.dsd", payload.data(), payload.size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    WriteFile(g_storeFolder / "fz.dsx", data, size);
    CDataStore store;
    store.Setup(u"fz", kContainerStoreKey, u"/store");
    if (store.Open() != S_OK)
        return 0;
    // An index the store cannot read becomes the same empty table every time:
    // reading and saving that again tells nothing new and was most of a run.
    if (store.GetChangeCount() != 0)
        return 0;
    std::vector<std::uint8_t> out;
    for (int i = 0; i < store.GetCount(); ++i) {
        store.Find(store.GetEntry(i).name);
        store.Read(i, out);
    }
    const std::uint8_t item[40] = {1, 2, 3};
    store.Write(u"fuzz item", 1, item, sizeof item);
    store.SaveIndex();
    store.Close();
    // Keep the data file from growing across runs.
    std::filesystem::resize_file(g_storeFolder / "fz.dsd", 4096);
    return 0;
}
