// ShortClient: one client profile — its name, the server's bridge address, its verify key,
// TLS flag and pinned bridge certificate — and the live fields that only snapshots fill.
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
  // The supervisor's last failure text for the profile. A text, not a vex::Error: the field
  // keeps the profile record's name, so inside this struct `Error` names the field.
  std::string Error;
  std::string Status;
  // The key fingerprint of the bridge's certificate ("SHA256:..."), pinned on the first TLS
  // connection; empty until then. Stored only when set, so files without it stay as they were.
  std::string CertFingerprint;
  // Live state, filled only in snapshots and never stored: the fingerprint the server
  // presented instead of the pinned one, while the running profile is refused for it.
  std::string NewCertFingerprint;
  // Live only, never written to the data file: why a running profile is not connected.
  FailureKind Failure = FailureKind::none;
  TrafficSnapshot Traffic;  // live only, like Failure
};

// The key of every per-profile table: the address, "|" and the key, joined without escaping.
inline std::string clientIdOf(const ShortClient& client) {
  return client.Addr + "|" + client.Key;
}

}  // namespace vex
