// The compressed store on an arbitrary index file: open it and, when the
// index reads, read every entry, store one more item and save the index
// again.
//
// The store's two files are byte vectors in memory: a run opens, reads and
// writes nothing on the disk.
#include "core/store/data_store.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// What the data file holds at the start of every run.
const std::vector<std::uint8_t>& Payload()
{
    static const std::vector<std::uint8_t> payload = [] {
        std::vector<std::uint8_t> bytes(4096);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = std::uint8_t(i * 7);
        return bytes;
    }();
    return payload;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> index(data, data + size);
    std::vector<std::uint8_t> dataFile = Payload();
    CDataStore store;
    store.SetupInMemory(u"fz", kContainerStoreKey, index, dataFile);
    if (store.Open() != S_OK)
        std::abort();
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
    store.Close();
    return 0;
}
