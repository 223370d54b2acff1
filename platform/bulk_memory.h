#pragma once
// Large blocks for pools of many objects of one size. The system is asked to
// back each block with huge pages, so filling a block costs one page fault
// instead of hundreds (tens of thousands of part templates or layout objects
// are made in one go when a library or a layout is read).
#include <cstddef>

namespace platform {

constexpr std::size_t kBulkBlockSize = std::size_t{2} * 1024 * 1024;

// A zeroed block of kBulkBlockSize bytes aligned to its size, or null when
// the system gives no memory. Blocks are never given back.
void* AllocateBulkBlock();

} // namespace platform
