// Where the supervisor finds the bridge certificate pinned for a profile, and keeps the one a
// profile's first TLS connection adopted: the profile store for stored profiles (so the pin
// lives in the data file), memory for a profile given on the headless client's command line.
#pragma once

#include <string>

namespace vex {

class CertificatePins {
 public:
  virtual ~CertificatePins() = default;
  // The key fingerprint pinned for the profile; empty when none is.
  virtual std::string pinnedCertificate(const std::string& clientId) = 0;
  // Keeps a fingerprint adopted on first use. A profile that has a pin by then keeps its own.
  virtual void pinCertificate(const std::string& clientId, const std::string& fingerprint) = 0;
};

}  // namespace vex
