// ShortClient: one client profile — its name, the server's bridge address, its verify key
// and TLS flag — and the live fields that only snapshots fill.
#pragma once

#include "app/failure_reason.hpp"
#include "app/traffic_stats.hpp"

#include <string>

namespace vex {

struct ShortClient {
  std::string Name;
  std::string Addr;  // bridge address, host and port
  std::string Key;   // verify key
  bool TLS = false;
  // Live state, filled only in snapshots.
  bool Running = false;
  std::string Error;
  std::string Status;
  // Live only, never written to the data file: why a running profile is not connected.
  FailureKind Failure = FailureKind::none;
  TrafficSnapshot Traffic;  // live only, like Failure
};

// The key of every per-profile table: the address, "|" and the key, joined without escaping.
inline std::string clientIdOf(const ShortClient& client) {
  return client.Addr + "|" + client.Key;
}

}  // namespace vex
