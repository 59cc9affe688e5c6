// The fixed tuning that every peer-to-peer KCP session receives.
#pragma once

#include "kcp/session.hpp"

namespace vex::kcp {

// In order: stream mode on; windows 1024/1024 packets; socket buffers 64 KiB each way;
// nodelay 1, interval 10 ms, fast resend after 2 duplicate acknowledgements, no congestion
// control; MTU 1600; acknowledgements at once; write delay off.
void SetUdpSession(UdpSession& session);

}  // namespace vex::kcp
