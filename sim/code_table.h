#pragma once
// Command tables keyed by a code: rows sorted by `code`, each code once, so a
// lookup halves the table. SortedByCode sorts a table written in another
// order at compile time; StrictlyAscendingCodes is for a static_assert beside
// the table; FindCodeRow returns the code's row or null.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

template <class Row, std::size_t N>
constexpr std::array<Row, N> SortedByCode(const Row (&rows)[N])
{
    std::array<Row, N> sorted = std::to_array(rows);
    std::sort(sorted.begin(), sorted.end(), [](const Row& a, const Row& b) { return a.code < b.code; });
    return sorted;
}

template <class Rows>
constexpr bool StrictlyAscendingCodes(const Rows& rows)
{
    for (std::size_t i = 1; i < std::size(rows); ++i)
        if (rows[i - 1].code >= rows[i].code)
            return false;
    return true;
}

template <class Rows>
auto FindCodeRow(const Rows& rows, std::int32_t code) -> decltype(std::data(rows))
{
    const auto* first = std::data(rows);
    const auto* end = first + std::size(rows);
    const auto* row = std::lower_bound(first, end, code, [](const auto& r, std::int32_t c) { return r.code < c; });
    return row != end && row->code == code ? row : nullptr;
}
