// Both ends of one loopback TCP connection, for tests of what runs over real sockets.
#pragma once

#include "conn/stream.hpp"

namespace vex::test {

struct TcpPair {
  StreamPtr dialled;
  StreamPtr accepted;
};

TcpPair connectLoopback();

}  // namespace vex::test
