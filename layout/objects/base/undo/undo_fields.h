#pragma once
// Snapshots that keep object fields one to one. A class writes the list of
// its (object field, snapshot field) pairs once; the same list fills the
// snapshot its pusher records and, where the undo only copies back, puts the
// values back when the record is applied. Arrays are copied whole; other
// values convert as an assignment would (a bool kept in a byte reads back as
// 0 or 1).
//
//   constexpr auto kParamFields = std::tuple{UndoField(&CKZRSYSTrain::soundRadius, &Info::soundRadius), ...};
//   PushSnapshot(MakeUndoSnapshot<Info>(*this, kParamFields));
//   RestoreUndoSnapshot(*this, info, kParamFields);
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <tuple>
#include <type_traits>

template <typename Object, typename Live, typename Snapshot, typename Saved>
struct UndoFieldPair {
    Live Object::*live;
    Saved Snapshot::*saved;
};

template <typename Object, typename Live, typename Snapshot, typename Saved>
constexpr UndoFieldPair<Object, Live, Snapshot, Saved> UndoField(Live Object::*live, Saved Snapshot::*saved)
{
    return {live, saved};
}

namespace undo_fields_detail {

// A built-in array's length, or that of an array class with kCount elements
// (OutOfLineArray); 0 for a single value.
template <typename T>
constexpr std::size_t ElementCount()
{
    if constexpr (std::is_array_v<T>)
        return std::extent_v<T>;
    else if constexpr (requires { T::kCount; })
        return T::kCount;
    else
        return 0;
}

template <typename To, typename From>
void CopyValue(To& to, const From& from)
{
    if constexpr (ElementCount<To>() != 0 || ElementCount<From>() != 0) {
        static_assert(ElementCount<To>() == ElementCount<From>(), "a kept array must keep every element");
        std::copy(std::begin(from), std::end(from), std::begin(to));
    } else {
        to = static_cast<To>(from);
    }
}

} // namespace undo_fields_detail

// The snapshot of the object's listed fields; the fields not listed are 0.
template <typename Snapshot, typename Object, typename... Pairs>
Snapshot MakeUndoSnapshot(const Object& object, const std::tuple<Pairs...>& fields)
{
    Snapshot snapshot{};
    std::apply([&](const auto&... f) { (undo_fields_detail::CopyValue(snapshot.*(f.saved), object.*(f.live)), ...); },
               fields);
    return snapshot;
}

// The listed fields back from the snapshot.
template <typename Snapshot, typename Object, typename... Pairs>
void RestoreUndoSnapshot(Object& object, const Snapshot& snapshot, const std::tuple<Pairs...>& fields)
{
    std::apply([&](const auto&... f) { (undo_fields_detail::CopyValue(object.*(f.live), snapshot.*(f.saved)), ...); },
               fields);
}
