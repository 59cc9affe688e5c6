// Allocators without a trimming call (or that return memory on their own): nothing to do.
#include "common/memory_release.hpp"

namespace vex {

void releaseFreedMemory() noexcept {}

}  // namespace vex
