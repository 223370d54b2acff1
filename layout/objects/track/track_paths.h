#pragma once
// The track paths of a layout object: each path's points with their values
// and aux words, all of an object's paths in one block the object owns.
// A layout holds rails by the hundred thousand; one allocation per object
// instead of four per path keeps the open of a large layout short.
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>

#include "core/math/geometry.h"

// A run of values inside an object's path block: sized when the block is
// made, never grown. Not copyable, so that no path ever shares the arrays
// of another object's block.
template <class T>
class PathArray {
public:
    PathArray() = default;
    PathArray(const PathArray&) = delete;
    PathArray& operator=(const PathArray&) = delete;

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T* data() { return m_data; }
    const T* data() const { return m_data; }
    T& operator[](std::size_t i) { return m_data[i]; }
    const T& operator[](std::size_t i) const { return m_data[i]; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_size; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }
    T& front() { return m_data[0]; }
    const T& front() const { return m_data[0]; }
    T& back() { return m_data[m_size - 1]; }
    const T& back() const { return m_data[m_size - 1]; }

private:
    friend class TrackPathBlock;
    void Bind(T* data, std::size_t size)
    {
        m_data = data;
        m_size = size;
    }

    T* m_data = nullptr;
    std::size_t m_size = 0;
};

struct TrackPath {
    std::int32_t pointCount = 0;
    std::int32_t subdivisions = 0;
    PathArray<Vec3d> points;
    PathArray<float> pointValues;
    PathArray<std::uint32_t> pointAux;
};

// The paths of one object and their arrays in a single allocation, taken
// from the pool of the objects (core/base/slot_pool.h): a layout file tells
// the pool beforehand how many blocks of each size it is about to make.
class TrackPathBlock {
public:
    TrackPathBlock() = default;
    TrackPathBlock(const TrackPathBlock&) = delete;
    TrackPathBlock& operator=(const TrackPathBlock&) = delete;
    ~TrackPathBlock();

    // The bytes of a block with these paths.
    static std::size_t BytesFor(std::span<const std::size_t> pointArrays);

    // One path per entry, its points, values and aux words that many, all
    // zero; counts and subdivisions zero. An empty list frees the block.
    void Allocate(std::span<const std::size_t> pointArrays);
    // A block of the source's sizes holding a copy of all its paths.
    void CopyFrom(const TrackPathBlock& source);
    void Reset();

    std::size_t size() const { return m_block ? Header().count : 0; }
    explicit operator bool() const { return m_block != nullptr; }
    TrackPath& operator[](std::size_t i) { return Paths()[i]; }
    const TrackPath& operator[](std::size_t i) const { return Paths()[i]; }

private:
    // In front of the paths: an object holds only the block's address, so
    // that the paths add no more than a pointer to every layout object.
    struct BlockHeader {
        std::size_t count = 0; // paths
        std::size_t bytes = 0; // of the whole block, for the pool
    };

    BlockHeader& Header() const { return *std::launder(reinterpret_cast<BlockHeader*>(m_block)); }
    TrackPath* Paths() const { return std::launder(reinterpret_cast<TrackPath*>(m_block + sizeof(BlockHeader))); }

    std::byte* m_block = nullptr; // the header, the paths, then all points, values and aux words
};
