// The pools the client's streams draw from, and the allocator's trim.
#include "client/idle_memory.hpp"

#include "common/buffer_pool.hpp"
#include "common/memory_release.hpp"
#include "mux/frame.hpp"

namespace vex {

void releaseIdleMemory() {
  // Up to 64 MiB of multiplexer content, 32 MiB of copy buffers, and the smaller two.
  mux::contentBufferPool().DropIdle();
  copyBufferPool().DropIdle();
  controlBufferPool().DropIdle();
  udpBufferPool().DropIdle();
  releaseFreedMemory();
}

}  // namespace vex
