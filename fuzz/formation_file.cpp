// Feeds arbitrary bytes to the formation file readers as a file in memory:
// the header preview, the loader into a train of a document, and the older
// .trn reader. None may crash, loop, read outside the file or allocate
// without bound, and each answers 0 or E_FAIL.
//
// The first byte selects options: bit 0 reads the rest as an older .trn
// file (after the version word 1024 when bit 2 is set); otherwise bit 2
// puts the "TrqJ" prologue in front, and bit 1 rewrites each record's byte
// sum to match so the readers behind the check see the payloads. The
// train parts library holds the three fixture cars, so records naming
// their keys make cars.
#include "layout/objects/trains/formation_file.h"
#include "content/cars/car.h"
#include "core/io/disk_file.h"
#include "core/math/byte_sum.h"
#include "fuzz/scratch_folder.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/parts.h"
#include "layout/parts/parts_catalog.h"
#include "layout/parts/parts_library.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

void FixByteSums(std::vector<std::uint8_t>& bytes, std::size_t at)
{
    while (bytes.size() >= at + 12) {
        std::uint32_t length = bytes[at + 4] | (bytes[at + 5] << 8) | (bytes[at + 6] << 16) |
                               (static_cast<std::uint32_t>(bytes[at + 7]) << 24);
        std::size_t available = std::min<std::size_t>(length, bytes.size() - at - 12);
        std::uint32_t sum = ByteSum(bytes.data() + at + 12, available);
        for (int i = 0; i < 4; ++i)
            bytes[at + 8 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
        at += 12 + available;
    }
}

CKZRParts* TrainSystemPart()
{
    static std::unique_ptr<CKZRParts> part = kzr_test::ReadFixturePart(kzr_fixture::SystemPart(101, 0xF132));
    return part.get();
}

void Install()
{
    InstallCarServices();
    CPartsLibrary& trains = PartsCatalog().GetTrainPartsLibrary();
    for (int i = 0; i < 3; ++i) {
        const std::vector<std::uint8_t> blob = kzr_fixture::FormationCar(i);
        trains.AddTrainParts(blob.data(), blob.size());
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_support::UseScratchHome("kzr_fuzz_formation_");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool installed = (Install(), true);
    (void)installed;
    if (size == 0)
        return 0;
    const std::uint8_t options = data[0];
    const bool older = (options & 1) != 0;
    std::vector<std::uint8_t> bytes;
    if (options & 4)
        bytes = older ? std::vector<std::uint8_t>{0x00, 0x04}
                      : std::vector<std::uint8_t>{'T', 'r', 'q', 'J', 0, 0, 0, 0};
    bytes.insert(bytes.end(), data + 1, data + size);
    if (!older && (options & 2))
        FixByteSums(bytes, 8);

    CKZRDocument document;
    document.GetObjectList()->SetPartResolver([](std::uint32_t id) { return id == 101 ? TrainSystemPart() : nullptr; });
    // A small layout, as the seeds are: a new land of the default size
    // costs a run more than the reader under test.
    document.SetLayoutSize(400, 300);
    document.NewLayout();
    CKZRDataList* list = document.GetObjectList();
    auto* train = dynamic_cast<CKZRSYSTrain*>(list->CreateObjectInTree(0, list->GetFirst()->id, TrainSystemPart(), 0));
    if (!train)
        std::abort();
    HRESULT result = S_OK;
    if (older) {
        result = train->EditLoadOldFormation(bytes.data(), bytes.size());
    } else {
        FormationPreview preview;
        CDiskFile file;
        if (file.OpenMemory(bytes.data(), bytes.size(), CDiskFile::kModeBinary) != S_OK)
            std::abort();
        const HRESULT header = ReadFormationHeader(file, preview);
        if (file.OpenMemory(bytes.data(), bytes.size(), CDiskFile::kModeBinary) != S_OK)
            std::abort();
        result = train->EditLoadFormation(file, true);
        // A header the preview refuses is refused by the loader too.
        if (header != S_OK && result == S_OK)
            std::abort();
    }
    if (result != S_OK && result != E_FAIL)
        std::abort();
    // Whatever was read is one undo away.
    document.Undo().Undo();
    return 0;
}
