// Feeds arbitrary bytes to the part readers: as product data into a parts
// library (the id scan, the record reader and the post-processing, then the
// plan tests on the template), and as train data into a train library.
//
// The first byte selects the reader and the tiny-part box size, so that the
// outline building sees small, thin and ordinary parts.
#include <cstddef>
#include <cstdint>

#include "core/app/app_base.h"
#include "layout/parts/parts.h"
#include "layout/parts/parts_library.h"
#include "layout/parts/parts_product.h"
#include "layout/parts/train_parts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t options = data[0];
    ++data;
    --size;
    CAppBase::Get()->MutableSettings().miniBoxSize = static_cast<float>(3 + (options >> 1) % 18);
    if (options & 1) {
        CPartsLibrary trains;
        trains.AddTrainParts(data, size);
        return 0;
    }
    CPartsProductRegistry products;
    CPartsLibrary library;
    library.SetProductRegistry(&products);
    if (CKZRParts* part = library.AddParts(data, size)) {
        part->HitTestPoint({1.0f, 2.0f}, 0.5f, 1.5f);
        part->HitTestRect({-5.0f, -5.0f, 5.0f, 5.0f}, 0.25f, 1.0f);
        part->GetRotatedBounds(30.0f, 2.0f);
        for (const PartPathPolyline& line : part->GetPathPolylines()) {
            if (line.points.size() != static_cast<std::size_t>(16 * line.subdivision + 1))
                __builtin_trap();
        }
    }
    return 0;
}
