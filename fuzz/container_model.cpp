// Feeds arbitrary bytes to the container model reader as a model's data
// would arrive from a layout, a formation or the container store, or as a
// ".cnt" file: unscrambled, then read. The key made of what it read must
// stay within its field.
//
// The first byte selects options: bit 0 takes the rest as a ".cnt" file,
// bit 1 as a file whose scrambling is undone first (seed 0), so that the
// model records behind the header are the input's own.
#include "content/cars/container.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t options = data[0];
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    std::size_t start = 0;
    if (options & 3) {
        if ((options & 2) && bytes.size() >= kContainerFileHeader) {
            // Seed 0's sequence applied now, so the reader's gives the input back.
            bytes[8] = bytes[9] = bytes[10] = bytes[11] = 0;
            XorContainerBytes(bytes.data() + kContainerFileHeader, bytes.size() - kContainerFileHeader, 0);
        }
        if (!UnscrambleContainerFile(bytes))
            return 0;
        start = kContainerFileHeader;
    }
    CContainer model;
    if (model.ParseModel(bytes.data() + start, bytes.size() - start, nullptr) != S_OK)
        return 0;
    // The texts may fill their fields; the key made of them ends in a zero.
    if (model.GetKey().size() > static_cast<std::size_t>(CContainer::kKeyLength))
        std::abort();
    return 0;
}
