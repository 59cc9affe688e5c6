// Relaying one tunnel stream to its target connection, both ways, on the relay pools.
#pragma once

#include "conn/stream.hpp"
#include "relay/relay_pools.hpp"
#include "relay/traffic.hpp"

namespace vex {

// Wraps `stream` as its link asks (GetConn), then copies both ways until both directions
// have ended. The first direction to end closes both connections, so the other one ends
// too; there is no half-close. Returns when the relay is over, with both connections
// closed (also when the wrapping fails, and when the caller is cancelled). Bytes towards the
// target are added to `counters->in`, bytes back into the tunnel to `counters->out`. The
// relay runs on the caller's executor, which must run one handler at a time (as every task's
// does).
asio::awaitable<void> CopyWaitGroup(StreamPtr stream, StreamPtr target, bool crypt, bool compress,
                                    RelayPools& pools = relayPools(),
                                    std::shared_ptr<StreamCounters> counters = nullptr);

}  // namespace vex
