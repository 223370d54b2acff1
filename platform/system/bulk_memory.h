#pragma once
// Large blocks for pools of many objects of one size. Each block's pages are
// put in with one request, those of the next run of blocks by a helper
// thread while the last run fills, so filling a block costs no page fault
// per page (tens of thousands of part templates or layout objects are made
// in one go when a library or a layout is read).
#include <cstddef>

namespace platform {

constexpr std::size_t kBulkBlockSize = std::size_t{2} * 1024 * 1024;

// A zeroed block of kBulkBlockSize bytes aligned to its size, or null when
// the system gives no memory. Blocks handed back come first; otherwise the
// next run of blocks (up to 16) is kept ready.
void* AllocateBulkBlock();
// The owner no longer uses the block (from AllocateBulkBlock): its pages go
// back to the system at once, and the block is handed out again, zeroed,
// before any new one.
void HandBackBulkBlock(void* block);
// A caller about to take blocks in a row whose number it knows (a library
// load that knows how many templates it reads) says so first: the runs
// mapped ahead then stop at that many blocks instead of doubling past them,
// so no pages are put in that nothing uses. Blocks taken beyond the number
// are made as without it. Blocks already mapped count towards it.
void ExpectBulkBlocks(std::size_t blocks);

// The objects made in bulk take their names, tables and vectors from the
// ordinary heap, which grows at its top in the same bursts. This has the
// helper thread of the large blocks put in the pages of the heap's new top
// as well, ahead of any big block: the first call lets the heap grow in
// steps of kHeapGrowthStep (so its top stays ahead of use) and keeps blocks
// below that size in the heap; every call asks for the part of the heap that
// grew since the last one, and reads each of them once. A first touch of a
// page costs a fault of its own, which on some virtual machines takes
// longer than filling the page. While the helper may read the heap's new
// top, the heap keeps its top: memory freed there is not given back to the
// system until EndHeapGrowth. A request only: without it the heap works as
// before.
constexpr std::size_t kHeapGrowthStep = std::size_t{32} * 1024 * 1024;
void AdviseHeapGrowth();
// The bulk load that asked for the heap's growth is over: the helper stops
// reading the heap's new top (what it has not reached yet stays as it is),
// and from then on the heap gives memory freed at its top back to the
// system again, until the next AdviseHeapGrowth.
void EndHeapGrowth();
// After a large piece of work was let go (a layout closed): EndHeapGrowth,
// and every page the heap holds free goes back to the system.
void GiveBackFreeHeap();

} // namespace platform
