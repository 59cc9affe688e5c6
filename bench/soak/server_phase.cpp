// The server's epochs and the reconnect times.
#include "server_phase.hpp"

namespace soak {

// Keeps the server's state in the parity of a counter: from 1, up() makes it 2, down() 3 and the
// next up() 4. A mark copies the epoch when a transfer starts, and comparing it later shows
// whether the server changed meanwhile. One mutex guards all of this.
ServerPhase::Mark ServerPhase::mark() const {
  std::lock_guard lock(mu_);
  return {epoch_, proven_};
}

bool ServerPhase::changedSince(const Mark& start) const {
  std::lock_guard lock(mu_);
  return epoch_ != start.epoch;
}

void ServerPhase::down() {
  std::lock_guard lock(mu_);
  if (epoch_ % 2 == 0) ++epoch_;
  proven_ = false;
}

void ServerPhase::up() {
  std::lock_guard lock(mu_);
  if (epoch_ % 2 == 1) ++epoch_;
  proven_ = false;
  upAt_ = now();
  reconnect_.push_back(-1);
}

void ServerPhase::completed(const Mark& start) {
  std::lock_guard lock(mu_);
  // Only the first completion within the current life sets its time. An even epoch means up() has
  // run, so reconnect_ has an entry to fill.
  if (start.epoch != epoch_ || epoch_ % 2 == 1 || proven_) return;
  proven_ = true;
  reconnect_.back() = now() - upAt_;
}

std::vector<double> ServerPhase::reconnectSeconds() const {
  std::lock_guard lock(mu_);
  return reconnect_;
}

bool ServerPhase::lastProven() const {
  std::lock_guard lock(mu_);
  return proven_;
}

double ServerPhase::now() const {
  return std::chrono::duration<double>(Clock::now() - begin_).count();
}

bool cutIsAllowed(const ServerPhase::Mark& start, bool epochChanged, std::uint64_t received) {
  const bool serverDown = start.epoch % 2 == 1;
  const bool beforeReconnect = !start.proven && received == 0;
  return epochChanged || serverDown || beforeReconnect;
}

}  // namespace soak
