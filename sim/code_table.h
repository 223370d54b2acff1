#pragma once
// Command tables keyed by a code: rows sorted by `code`, each code once, so a
// lookup halves the table. StrictlyAscendingCodes is for a static_assert
// beside the table; FindCodeRow returns the code's row or null.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

template <class Row, std::size_t N>
constexpr bool StrictlyAscendingCodes(const Row (&rows)[N])
{
    for (std::size_t i = 1; i < N; ++i)
        if (rows[i - 1].code >= rows[i].code)
            return false;
    return true;
}

template <class Row, std::size_t N>
const Row* FindCodeRow(const Row (&rows)[N], std::int32_t code)
{
    const Row* end = std::end(rows);
    const Row* row = std::lower_bound(std::begin(rows), end, code,
                                      [](const Row& r, std::int32_t c) { return r.code < c; });
    return row != end && row->code == code ? row : nullptr;
}
