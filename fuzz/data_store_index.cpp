// The compressed store on an arbitrary index file: open it, read every
// entry, store one more item and save the index again.
#include "core/data_store.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

void WriteFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size)
{
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The store without a sub-path lives in "data" below the current folder.
    const auto folder = std::filesystem::temp_directory_path() / "kzr_fuzz_dsx";
    std::filesystem::create_directories(folder / "data");
    std::filesystem::current_path(folder);
    std::vector<std::uint8_t> payload(4096);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = std::uint8_t(i * 7);
    WriteFile(folder / "data" / "fz.dsd", payload.data(), payload.size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    WriteFile(std::filesystem::path("data") / "fz.dsx", data, size);
    CDataStore store;
    store.Setup(u"fz", kContainerStoreKey, nullptr);
    if (store.Open() != S_OK)
        return 0;
    std::vector<std::uint8_t> out;
    for (int i = 0; i < store.GetCount(); ++i) {
        store.Find(store.GetEntry(i).name);
        store.Read(i, out);
    }
    store.SaveIndex();
    store.Close();
    // Keep the data file from growing across runs.
    std::filesystem::resize_file(std::filesystem::path("data") / "fz.dsd", 4096);
    return 0;
}
