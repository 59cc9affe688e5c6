// Giving freed memory back to the operating system. The C library's allocator keeps what a
// burst freed in its arenas for later use, so a process that once held a flood of streams
// goes on looking that large; callers that know a large drop in use just happened ask for it
// back here. One file per allocator behind this interface, chosen by CMake.
#pragma once

namespace vex {

// Returns the free memory of the allocator's arenas to the system where the allocator can;
// does nothing elsewhere. Takes the allocator's locks for a few milliseconds: for rare
// moments (a session's end, the end of a burst), never per operation.
void releaseFreedMemory() noexcept;

}  // namespace vex
