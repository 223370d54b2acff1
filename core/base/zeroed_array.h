#pragma once
// ZeroedArray<T>: a fixed-size array of plain values that is zero when it is
// made, without a pass that writes the zeros. Large arrays (the land's grids
// of tens of millions of cells) are mappings whose pages go in only where
// they are written: a grid that stays zero costs neither memory nor the time
// to put its pages in, and a writer about to fill a run asks for the run's
// pages with one request (core/base/zeroed_pages.h). The size is set when
// the array is made; a new size is a new array.
// An array knows whether it is still as it was made: a reader about to fill
// every value can then fill it where it stands instead of taking a fresh one.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

// Zeroed storage of `bytes`; throws std::bad_alloc when there is none.
// Null for 0 bytes.
void* AllocateZeroedBytes(std::size_t bytes);
// Gives back storage from AllocateZeroedBytes; `bytes` as asked for it.
void FreeZeroedBytes(void* block, std::size_t bytes) noexcept;

template <class T>
class ZeroedArray {
    static_assert(std::is_trivially_copyable_v<T>, "the values are copied as bytes and start as zero bytes");

public:
    using value_type = T;
    using size_type = std::size_t;
    using reference = T&;
    using const_reference = const T&;
    using iterator = T*;
    using const_iterator = const T*;

    ZeroedArray() = default;
    explicit ZeroedArray(std::size_t count) : m_data(Allocate(count)), m_size(count) {}
    ZeroedArray(const ZeroedArray& other) : ZeroedArray(other.m_size)
    {
        if (m_size)
            std::memcpy(m_data, other.m_data, m_size * sizeof(T));
        m_untouched = other.m_untouched;
    }
    ZeroedArray(ZeroedArray&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)),
          m_size(std::exchange(other.m_size, 0)),
          m_untouched(std::exchange(other.m_untouched, true))
    {
    }
    ZeroedArray& operator=(const ZeroedArray& other)
    {
        if (this != &other) {
            if (m_size == other.m_size) {
                if (m_size)
                    std::memcpy(m_data, other.m_data, m_size * sizeof(T));
                m_untouched = other.m_untouched;
            } else {
                *this = ZeroedArray(other);
            }
        }
        return *this;
    }
    ZeroedArray& operator=(ZeroedArray&& other) noexcept
    {
        if (this != &other) {
            Release();
            m_data = std::exchange(other.m_data, nullptr);
            m_size = std::exchange(other.m_size, 0);
            m_untouched = std::exchange(other.m_untouched, true);
        }
        return *this;
    }
    ~ZeroedArray() { Release(); }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // True while no access that could change a value was given since the
    // array was made (or since the array it was copied from was): every value
    // is then still zero. The non-const accessors below end it.
    bool IsUntouched() const { return m_untouched; }
    T* data() { return Touched(); }
    const T* data() const { return m_data; }
    T& operator[](std::size_t i) { return Touched()[i]; }
    const T& operator[](std::size_t i) const { return m_data[i]; }
    T* begin() { return Touched(); }
    T* end() { return Touched() + m_size; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }

    friend bool operator==(const ZeroedArray& a, const ZeroedArray& b)
    {
        return a.m_size == b.m_size && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    static T* Allocate(std::size_t count)
    {
        if (count > static_cast<std::size_t>(-1) / sizeof(T))
            return static_cast<T*>(AllocateZeroedBytes(static_cast<std::size_t>(-1)));
        return static_cast<T*>(AllocateZeroedBytes(count * sizeof(T)));
    }
    void Release() noexcept
    {
        FreeZeroedBytes(m_data, m_size * sizeof(T));
        m_data = nullptr;
        m_size = 0;
        m_untouched = true;
    }
    T* Touched()
    {
        m_untouched = false;
        return m_data;
    }

    T* m_data = nullptr;
    std::size_t m_size = 0;
    bool m_untouched = true;
};
