// The path block of a layout object: its header, the paths, then the
// points of all paths, their values and their aux words, each array aligned
// for its type.
#include "layout/objects/track/track_paths.h"

#include <algorithm>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "core/base/slot_pool.h"

namespace {

// Nothing in the block is destroyed one by one: freeing the block ends them.
static_assert(std::is_trivially_destructible_v<TrackPath>);
static_assert(std::is_trivially_destructible_v<Vec3d>);
// The pool's slots and the heap's blocks are aligned for any of them.
static_assert(alignof(TrackPath) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

constexpr std::size_t RoundUp(std::size_t bytes, std::size_t alignment)
{
    return (bytes + alignment - 1) / alignment * alignment;
}

struct BlockLayout {
    std::size_t points = 0; // offsets in bytes
    std::size_t values = 0;
    std::size_t aux = 0;
    std::size_t total = 0;
};

std::size_t PointTotal(std::span<const std::size_t> pointArrays)
{
    std::size_t total = 0;
    for (const std::size_t n : pointArrays)
        total += n;
    return total;
}

// The block's header: its path count and its size.
constexpr std::size_t kHeaderBytes = 2 * sizeof(std::size_t);

BlockLayout LayOut(std::size_t pathCount, std::size_t pointTotal)
{
    BlockLayout layout;
    layout.points = RoundUp(kHeaderBytes + pathCount * sizeof(TrackPath), alignof(Vec3d));
    layout.values = RoundUp(layout.points + pointTotal * sizeof(Vec3d), alignof(float));
    layout.aux = RoundUp(layout.values + pointTotal * sizeof(float), alignof(std::uint32_t));
    layout.total = layout.aux + pointTotal * sizeof(std::uint32_t);
    return layout;
}

// Value-initialised objects (zero numbers) at bytes of the block.
template <class T>
T* Construct(std::byte* at, std::size_t count)
{
    T* first = reinterpret_cast<T*>(at);
    std::uninitialized_value_construct_n(first, count);
    return std::launder(first);
}

} // namespace

TrackPathBlock::~TrackPathBlock()
{
    Reset();
}

std::size_t TrackPathBlock::BytesFor(std::span<const std::size_t> pointArrays)
{
    return pointArrays.empty() ? 0 : LayOut(pointArrays.size(), PointTotal(pointArrays)).total;
}

void TrackPathBlock::Allocate(std::span<const std::size_t> pointArrays)
{
    Reset();
    if (pointArrays.empty())
        return;
    const std::size_t pointTotal = PointTotal(pointArrays);
    const BlockLayout layout = LayOut(pointArrays.size(), pointTotal);
    static_assert(sizeof(BlockHeader) == kHeaderBytes && alignof(TrackPath) <= alignof(BlockHeader));
    std::byte* base = static_cast<std::byte*>(PoolAllocate(layout.total));
    ::new (base) BlockHeader{pointArrays.size(), layout.total};
    m_block = base;
    TrackPath* paths = Construct<TrackPath>(base + kHeaderBytes, pointArrays.size());
    Vec3d* points = Construct<Vec3d>(base + layout.points, pointTotal);
    float* values = Construct<float>(base + layout.values, pointTotal);
    std::uint32_t* aux = Construct<std::uint32_t>(base + layout.aux, pointTotal);
    for (std::size_t i = 0; i < pointArrays.size(); ++i) {
        const std::size_t n = pointArrays[i];
        paths[i].points.Bind(points, n);
        paths[i].pointValues.Bind(values, n);
        paths[i].pointAux.Bind(aux, n);
        points += n;
        values += n;
        aux += n;
    }
}

void TrackPathBlock::CopyFrom(const TrackPathBlock& source)
{
    if (&source == this)
        return;
    Reset();
    if (!source)
        return;
    // The arrays of one path are always of one length (Allocate).
    std::vector<std::size_t> sizes(source.size());
    for (std::size_t i = 0; i < sizes.size(); ++i)
        sizes[i] = source[i].points.size();
    Allocate(sizes);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const TrackPath& from = source[i];
        TrackPath& to = (*this)[i];
        to.pointCount = from.pointCount;
        to.subdivisions = from.subdivisions;
        std::copy(from.points.begin(), from.points.end(), to.points.begin());
        std::copy(from.pointValues.begin(), from.pointValues.end(), to.pointValues.begin());
        std::copy(from.pointAux.begin(), from.pointAux.end(), to.pointAux.begin());
    }
}

void TrackPathBlock::Reset()
{
    if (m_block)
        PoolFree(m_block, Header().bytes);
    m_block = nullptr;
}
