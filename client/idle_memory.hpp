// Giving back what the process keeps for reuse once a large drop in use has happened: the
// idle buffers of the process-wide pools, then the free memory of the allocator's arenas.
#pragma once

namespace vex {

// Shared by every session: the pools are refilled by use, so another session that is busy
// meanwhile only allocates a little more for a while.
void releaseIdleMemory();

}  // namespace vex
