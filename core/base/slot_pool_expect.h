#pragma once
// A hint for the slot pool (core/base/slot_pool.h) from a caller that is
// about to make many objects of one size and knows how many. Apart from the
// pool's header, which every pooled class includes, because only the few
// loaders that know their counts need it.
#include <cstddef>

// Says that about `count` objects of `size` bytes are made next, in a row
// (a library load knows how many templates it reads): the pool's memory is
// then mapped to fit them, not in runs that double past them. Only a hint:
// objects made beyond it come as without it.
void PoolExpect(std::size_t size, std::size_t count);

// The same for objects of several sizes made in one go (a layout file names
// how many objects of each part it holds, and every object has its tree
// node): the sizes share the pool's blocks, so the hint covers them all.
struct PoolDemand {
    std::size_t size = 0;
    std::size_t count = 0;
};
void PoolExpect(const PoolDemand* demands, std::size_t demandCount);
