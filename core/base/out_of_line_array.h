#pragma once
// A fixed array of N values kept outside its owner, made on the first write.
// For members that only some of many thousand owners use (a flexible
// object's curve points, a tree row's laid-out cells): the owner holds one
// pointer, and an array never written reads as N value-initialised elements.
//
// Indexing and begin()/end() of a non-const array make it; their const forms
// never do. A copy copies the values (none when the source has none).
#include <array>
#include <cstddef>
#include <memory>

template <typename T, std::size_t N>
class OutOfLineArray {
public:
    static constexpr std::size_t kCount = N;

    OutOfLineArray() = default;
    OutOfLineArray(const OutOfLineArray& other) { *this = other; }
    OutOfLineArray(OutOfLineArray&&) noexcept = default;
    OutOfLineArray& operator=(const OutOfLineArray& other)
    {
        if (this != &other)
            m_values = other.m_values ? std::make_unique<std::array<T, N>>(*other.m_values) : nullptr;
        return *this;
    }
    OutOfLineArray& operator=(OutOfLineArray&&) noexcept = default;

    // Whether the array was made (written, or copied from a made one).
    bool IsMade() const { return m_values != nullptr; }
    // Back to no array: every element reads as value-initialised again.
    void Reset() { m_values.reset(); }

    T& operator[](std::size_t i) { return Made()[i]; }
    const T& operator[](std::size_t i) const { return Values()[i]; }
    T* data() { return Made().data(); }
    const T* data() const { return Values().data(); }
    T* begin() { return data(); }
    T* end() { return data() + N; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + N; }
    static constexpr std::size_t size() { return N; }

private:
    std::array<T, N>& Made()
    {
        if (!m_values)
            m_values = std::make_unique<std::array<T, N>>();
        return *m_values;
    }
    const std::array<T, N>& Values() const
    {
        static const std::array<T, N> kNone{};
        return m_values ? *m_values : kNone;
    }

    std::unique_ptr<std::array<T, N>> m_values;
};
