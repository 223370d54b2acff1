// Storage of ZeroedArray: small arrays from the heap, large ones as blocks
// whose pages go in where they are written (platform/system/large_block.h).
#include "core/base/zeroed_array.h"
#include "core/base/zeroed_pages.h"

#include <cstdlib>
#include <new>

#include "platform/system/large_block.h"

namespace {

// From here up an array takes a block of its own: below it the heap's
// zeroing costs less than a mapping.
constexpr std::size_t kOwnPagesFrom = platform::kLargeBlockAlignment;
// From here up a run about to be written has its pages put in with one
// request.
constexpr std::size_t kOneRequestFrom = 64 * 1024;

} // namespace

void* AllocateZeroedBytes(std::size_t bytes)
{
    if (bytes == 0)
        return nullptr;
    void* block = bytes >= kOwnPagesFrom ? platform::MapLargeBlock(bytes) : std::calloc(1, bytes);
    if (!block)
        throw std::bad_alloc();
    return block;
}

void FreeZeroedBytes(void* block, std::size_t bytes) noexcept
{
    if (!block)
        return;
    if (bytes >= kOwnPagesFrom)
        platform::FreeLargeBlock(block, bytes);
    else
        std::free(block);
}

void PutZeroedPagesIn(const void* from, std::size_t bytes) noexcept
{
    if (bytes >= kOneRequestFrom)
        platform::PutPagesInNow(const_cast<void*>(from), bytes);
}
