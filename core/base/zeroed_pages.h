#pragma once
// The pages of a large ZeroedArray (core/base/zeroed_array.h): its storage is
// a mapping whose pages go in only where they are written, so a grid that
// stays zero (most of a land's layers) costs neither memory nor the time to
// put its pages in. A writer about to fill a run of values asks for the run's
// pages at once instead of taking a page fault per page. Apart from the
// array's header, because only the few writers of whole runs need it.
#include <algorithm>
#include <cstddef>

#include "core/base/zeroed_array.h"

// Has the pages of `bytes` at `from`, inside ZeroedArray storage, put in with
// one request; what they hold does not change. A run of a few pages is left
// to its faults.
void PutZeroedPagesIn(const void* from, std::size_t bytes) noexcept;

// The same for values [first, first + count) of `values` (clipped to the
// array): the values and the array's untouched state stay as they are.
template <class T>
void PrepareForWriting(const ZeroedArray<T>& values, std::size_t first, std::size_t count) noexcept
{
    if (first < values.size())
        PutZeroedPagesIn(values.data() + first, std::min(count, values.size() - first) * sizeof(T));
}
