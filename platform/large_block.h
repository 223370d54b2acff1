#pragma once
// Large blocks that one owner makes and gives back, such as the blocks of a
// document read from a big file or the grids of a large land. Each comes
// zeroed with its pages already in place, put in by the system with one
// request: the first touch of a page costs a fault of its own, which on
// some virtual machines takes longer than filling the page, and a fresh
// mapping of tens of megabytes would take thousands of them. Small pages:
// on such machines a huge page first touched can take a hundred times as
// long as the same memory in small ones, while the host gathers it.
#include <cstddef>

namespace platform {

constexpr std::size_t kLargeBlockAlignment = std::size_t{2} * 1024 * 1024;

// A block of at least bytes (rounded up to kLargeBlockAlignment, which it is
// aligned to), or null when the system gives no memory.
void* AllocateLargeBlock(std::size_t bytes);
// Gives back a block from AllocateLargeBlock; bytes as asked for it.
void FreeLargeBlock(void* block, std::size_t bytes);

} // namespace platform
