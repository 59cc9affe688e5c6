// glibc: malloc_trim(0) returns the free tops of every arena and the whole free pages inside
// them, which plain free() keeps.
#include "common/memory_release.hpp"

#include <malloc.h>

namespace vex {

void releaseFreedMemory() noexcept {
  ::malloc_trim(0);
}

}  // namespace vex
