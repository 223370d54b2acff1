#pragma once
// Memory for objects that are made by the ten thousand: part templates and
// layout objects. Sizes are rounded up to 64 bytes; each size has its own
// slots carved from large blocks (platform/system/bulk_memory.h), and a freed slot
// is reused by the next object of its size. Sizes above kMaxPooledSize come
// from the ordinary heap. Thread-safe.
//
// Classes use it through their own operator new and delete:
//     static void* operator new(std::size_t size) { return PoolAllocate(size); }
//     static void operator delete(void* p, std::size_t size) noexcept { PoolFree(p, size); }
#include <cstddef>

constexpr std::size_t kMaxPooledSize = 16 * 1024;

void* PoolAllocate(std::size_t size);
// `size` must be the size given to PoolAllocate for `p`.
void PoolFree(void* p, std::size_t size) noexcept;
