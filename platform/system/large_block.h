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
// The same block, its pages put in by a helper thread while the caller goes
// on: for a block made long before it is filled (a land's grids are made
// when a layout's header is read and filled from its land section at the
// end of the file). A page the owner touches before the helper reached it is
// faulted in as usual; either way it reads as zero until written.
// A block wanted `soon` (a pool's next run of blocks) goes ahead of the
// others, and the helper also reads every page of it once the page is in:
// on some virtual machines a page's first access from the program costs
// more than putting it in, and so that cost is the helper's, not the
// owner's. The owner of such a block calls TakeOverPagesAhead before it
// uses the block, or before it uses each part of it (parts aligned to
// kLargeBlockAlignment), so that the helper goes on with the later parts.
void* AllocateLargeBlockPagedAhead(std::size_t bytes, bool soon = false);
// The helper stops working on the block (bytes as asked for it): what it has
// not reached yet is put in on the caller's thread, and once this returns
// the helper does not touch the block again.
void TakeOverPagesAhead(void* block, std::size_t bytes);

// While one of these lives the helper starts on nothing, so the caller can
// map several blocks in a row: each mapping waits for the helper to let go
// of the process's mappings, which a helper busy putting pages in holds
// nearly all the time.
class HoldPagesAhead {
public:
    HoldPagesAhead();
    ~HoldPagesAhead();
    HoldPagesAhead(const HoldPagesAhead&) = delete;
    HoldPagesAhead& operator=(const HoldPagesAhead&) = delete;
};
// Has the helper put in the pages of a range the caller keeps mapped for
// good (the ordinary heap's new top), ahead of the big blocks, and read each
// once, so that their first access is the helper's: neither changes what a
// page holds, and the caller may use the range meanwhile.
void PutPagesInAhead(void* from, std::size_t size);
// The helper stops working on a range handed to PutPagesInAhead: what it
// has not reached yet is left as it is, and once this returns it does not
// touch the range again (the caller may give it back to the system).
void LeavePagesAhead(void* from, std::size_t size);
// Waits until the helper has put in every page handed to it so far (none
// held).
void WaitForPagesAhead();
// A block like AllocateLargeBlock's whose pages go in only where it is
// written: for a large grid that mostly stays zero (a land's layers), whose
// untouched pages then cost neither the time to put them in nor memory. A
// writer about to fill a run of it asks for the run's pages with
// PutPagesInNow first, instead of taking a fault per page.
void* MapLargeBlock(std::size_t bytes);
// Has the system put in the pages of [from, from + size), rounded out to
// whole pages, with one request on the caller's thread. What they hold does
// not change: a page already in stays as it is, a new one reads as zero.
void PutPagesInNow(void* from, std::size_t size);
// Gives back a block from any of these calls; bytes as asked for it. The
// helper leaves the block first.
void FreeLargeBlock(void* block, std::size_t bytes);

} // namespace platform
