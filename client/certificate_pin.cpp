// First-use adoption and the comparison of a presented key fingerprint with the pin.
#include "client/certificate_pin.hpp"

#include "client/bridge_errors.hpp"
#include "common/format.hpp"

namespace vex {

// Judges presented fingerprints against one mutex-guarded pin, adopting the first when the pin is
// empty, and reports through callbacks that run after the lock is released.
CertificatePin::CertificatePin(std::string pinned, Events events)
    : pinned_(std::move(pinned)), events_(std::move(events)) {}

Error CertificatePin::check(const std::string& presented) {
  std::string expected;
  bool firstUse = false;
  {
    std::lock_guard lock(mu_);
    lastPresented_ = presented;
    // The test and the adoption share one lock: of two first connections racing, one sets the pin
    // and the other is compared with it.
    if (pinned_.empty()) {
      pinned_ = presented;
      firstUse = true;
    }
    // Copied because the comparison below runs unlocked.
    expected = pinned_;
  }
  if (firstUse) {
    if (events_.pinned) events_.pinned(presented);
    return {};
  }
  if (presented == expected) return {};
  if (events_.refused) events_.refused(presented);
  return BridgeError(
      bridge_errc::certificate_changed,
      Format("server certificate changed: pinned %s, presented %s", expected, presented));
}

std::string CertificatePin::pinned() const {
  std::lock_guard lock(mu_);
  return pinned_;
}

std::string CertificatePin::lastPresented() const {
  std::lock_guard lock(mu_);
  return lastPresented_;
}

}  // namespace vex
