// Feeds arbitrary bytes to the user-made train readers: as a ".k5t" file
// added to the list (registered, copied, listed and loaded into the train
// parts library), as an unscrambled payload registered directly, or as the
// list file read back. None may crash, loop, read outside the bytes or
// allocate without bound; a file is either added whole or refused.
//
// The first byte selects: 0 and 1 a train file (1 scrambled with seed 0,
// so the payload bytes are the input's after the header), 2 a payload,
// 3 a list file.
#include "core/app/app_base.h"
#include "layout/parts/parts_catalog.h"
#include "online/user_trains.h"
#include "platform/encoding/utf.h"
#include "scratch_folder.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::filesystem::path folder = fuzz_support::MakeScratchFolder("kzr_fuzz_user_train_");
    if (size < 1)
        return 0;
    CUserTrainList list;
    list.SetDataFolder(platform::Utf8ToUtf16(folder.string()) + u"/");
    list.SetSuffix(u"F");
    list.SetMaxCount(CUserTrainList::kLoggedInMaximum);
    const std::uint8_t mode = data[0] & 3;
    const std::uint8_t* rest = data + 1;
    const std::size_t n = size - 1;
    if (mode == 2) {
        list.Register(rest, n);
    } else if (mode == 3) {
        if (list.ReadList(rest, n) && list.Count() > CUserTrainList::kLoggedInMaximum)
            std::abort();
        list.InitialPartsLoad();
    } else {
        std::vector<std::uint8_t> file(rest, rest + n);
        if (mode == 1 && file.size() >= kTrainFileHeaderBytes) {
            // Seed 0's pad applied now, so the reader's pad gives the input back.
            file[16] = file[17] = file[18] = file[19] = 0;
            ApplyTrainPad(0, file.data() + kTrainFileHeaderBytes, file.size() - kTrainFileHeaderBytes);
        }
        const std::filesystem::path path = folder / "in.k5t";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        const UserTrainInfo* entry = list.AddTrainFile(platform::Utf8ToUtf16(path.string()));
        if (entry && (entry->gid != entry->kid * 0x10000u + entry->tid || entry->gid < 0xF0000000u))
            std::abort();
    }
    list.UnloadTrains();
    PartsCatalog().GetTrainPartsLibrary().Clear();
    return 0;
}
