#pragma once
// The documents the layout readers' fuzz targets read into: small, as the
// seeds are, and kept small. A new land of the default size costs a run more
// than the readers under test, and a header in the bytes sets its own size:
// a side over kFuzzLargestSide is refused as the readers refuse any side out
// of range, so no input spends its run making, filling and freeing a land of
// a hundred megabytes. The readers run the same checks at every size.
#include <cstdint>

#include "layout/document/core/document.h"
#include "layout/document/file/layout_file.h"

namespace fuzz_support {

constexpr std::int32_t kFuzzLargestSide = 4000; // mm: a land of 200 x 200 cells

inline void UseSmallLayout(CKZRDocument& document)
{
    document.FileState().largestSide = kFuzzLargestSide;
    document.SetLayoutSize(400, 300);
}

} // namespace fuzz_support
