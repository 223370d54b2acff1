#pragma once
// The slot pool's blocks as a whole (core/base/slot_pool.h), for the few
// callers that look after the program's memory rather than single objects;
// apart from the pool's header, which every pooled class includes.

// Every block none of whose slots is in use (all were freed: a large layout
// was closed) goes back to the system; later objects take their memory from
// such blocks again before new ones.
void PoolGiveBackFreeBlocks();
