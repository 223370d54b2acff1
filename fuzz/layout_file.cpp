// Feeds arbitrary bytes to the layout file reader, in memory, into a document
// whose object list knows two parts, so object blocks make objects.
//
// The first byte selects options: bit 0 puts the current prologue in front
// of the rest; bit 1 rewrites each record's byte sum to match, so the
// readers behind the check see payloads the fuzzer could not otherwise get
// past it.
#include "layout/document/file/layout_file.h"
#include "core/math/byte_sum.h"
#include "fuzz/scratch_folder.h"
#include "fuzz/small_layout.h"
#include "fuzz/square_parts.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/object/object_list.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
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

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_support::UseScratchHome("kzr_fuzz_layout_file_");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t options = data[0];
    std::vector<std::uint8_t> bytes;
    if (options & 1)
        bytes = {0x40, 0x42, 0x00, 0x60, 0x00, 0x60, 0x00, 0x00};
    bytes.insert(bytes.end(), data + 1, data + size);
    if (options & 2)
        FixByteSums(bytes, 8);

    CKZRDocument document;
    document.GetObjectList()->SetPartResolver(fuzz_support::SquarePart);
    fuzz_support::UseSmallLayout(document);
    document.ResetForLoad();
    const int result = OpenLayoutFromMemory(document, bytes.data(), bytes.size(), u"fuzz.kzrqj");
    if (result < -7 || result > 0)
        std::abort();
    return 0;
}
