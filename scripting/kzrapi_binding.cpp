// The binding table of the module kzrapi and its call counters.
#include "scripting/kzrapi_binding.h"

#include <fmt/format.h>

#include <cstring>
#include <iterator>

namespace {

// Expands kzrapi_bindings.def into a constant array whose row order fixes both the order of
// registration and the index of each call counter. TakeRow hands out the rows one at a time
// through g_nextRow, and a wrapped function keeps its row for counting and for the text of
// ThrowUnbound. RestartRows must come before a new registration pass, because after a complete
// pass the next TakeRow throws.
constexpr KzrapiBindingRow kRows[] = {
#define KZR_BINDING(className, name, arguments) {className, name, arguments},
#include "scripting/kzrapi_bindings.def"
#undef KZR_BINDING
};

std::size_t g_nextRow = 0;

} // namespace

namespace kzrapi_detail {

bool g_counting = false;
std::uint64_t g_calls[std::size(kRows)] = {};

// Compares the class and the name but not the arguments text, so overloads that share a name must
// be kept in table order by hand. A mismatch throws before g_nextRow moves.
std::size_t TakeRow(const char* className, const char* name)
{
    const std::size_t row = g_nextRow;
    if (row >= std::size(kRows) || std::strcmp(kRows[row].className, className) != 0 ||
        std::strcmp(kRows[row].name, name) != 0)
        throw std::logic_error(
            fmt::format("kzrapi: binding {}.{} is not the next row of the binding table", className, name));
    ++g_nextRow;
    return row;
}

void RestartRows()
{
    g_nextRow = 0;
}

std::size_t TakeRowsLeft()
{
    return std::size(kRows) - g_nextRow;
}

void ThrowUnbound(std::size_t row)
{
    throw std::runtime_error(fmt::format("{}.{}: the wrapper is bound to no object (made by a script, or its "
                                         "object has left the run)",
                                         kRows[row].className, kRows[row].name));
}

} // namespace kzrapi_detail

std::span<const KzrapiBindingRow> KzrapiBindingRows()
{
    return kRows;
}

std::span<const std::uint64_t> KzrapiCallCounts()
{
    return kzrapi_detail::g_calls;
}

void SetKzrapiCallCounting(bool on)
{
    kzrapi_detail::g_counting = on;
}

void ResetKzrapiCallCounts()
{
    for (std::uint64_t& count : kzrapi_detail::g_calls)
        count = 0;
}
