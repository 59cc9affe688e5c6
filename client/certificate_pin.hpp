// The bridge certificate a session trusts, pinned on first use. A profile's first TLS
// connection adopts the key fingerprint its server presents; every later connection must
// present the same one, or it is refused before any byte of the exchange is written (so a
// man in the middle never receives the key digest). The servers present self-signed
// certificates, so the key, not a chain, is what identifies them.
#pragma once

#include "common/error.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace vex {

class CertificatePin {
 public:
  // Told outside the pin's lock, on the task of the connection that was judged.
  struct Events {
    std::function<void(const std::string& fingerprint)> pinned;  // adopted on first use
    std::function<void(const std::string& presented)> refused;   // another key was presented
  };

  // `pinned` is the fingerprint kept from an earlier connection; empty when there is none yet.
  explicit CertificatePin(std::string pinned = {}, Events events = {});

  // Judges the fingerprint a server presented: the pinned one passes; with nothing pinned it
  // passes and becomes the pin; any other fails with bridge_errc::certificate_changed and the
  // text "server certificate changed: pinned %s, presented %s".
  Error check(const std::string& presented);

  std::string pinned() const;
  // The fingerprint most recently judged, whatever the verdict; empty before the first.
  std::string lastPresented() const;

 private:
  mutable std::mutex mu_;
  std::string pinned_;         // guarded by mu_
  std::string lastPresented_;  // guarded by mu_
  const Events events_;
};

using CertificatePinPtr = std::shared_ptr<CertificatePin>;

}  // namespace vex
