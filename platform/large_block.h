#pragma once
// Large blocks that one owner makes and gives back, such as the blocks of a
// document read from a big file. The system is asked to back each with huge
// pages: the first touch of a small page costs a fault of its own, which on
// some virtual machines takes longer than filling the page, and a fresh
// mapping of tens of megabytes would take thousands of them.
#include <cstddef>

namespace platform {

constexpr std::size_t kLargeBlockAlignment = std::size_t{2} * 1024 * 1024;

// A block of at least bytes (rounded up to kLargeBlockAlignment, which it is
// aligned to), or null when the system gives no memory.
void* AllocateLargeBlock(std::size_t bytes);
// Gives back a block from AllocateLargeBlock; bytes as asked for it.
void FreeLargeBlock(void* block, std::size_t bytes);

} // namespace platform
