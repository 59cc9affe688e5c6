// The fixed tuning of peer-to-peer KCP sessions.
#include "kcp/tuning.hpp"

namespace vex::kcp {

void SetUdpSession(UdpSession& session) {
  session.SetStreamMode(true);
  session.SetWindowSize(1024, 1024);
  // A listener's session shares the listener's socket and refuses, as kcp-go does; the
  // socket keeps the buffers it has.
  (void)session.SetReadBuffer(64 * 1024);
  (void)session.SetWriteBuffer(64 * 1024);
  session.SetNoDelay(1, 10, 2, 1);
  // Above the 1500-byte limit, so refused and the default MTU stays, as with kcp-go.
  (void)session.SetMtu(1600);
  session.SetACKNoDelay(true);
  session.SetWriteDelay(false);
}

}  // namespace vex::kcp
