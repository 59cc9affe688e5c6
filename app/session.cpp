// Tunnel sessions behind the Session interface.
#include "app/session.hpp"

#include <mutex>

namespace vex {
namespace {

// Wraps a TRPClient as a Session and adds a memory of its latest dial failure. newTunnelSession
// ties the two together: the client's onDialFailure callback writes a shared LatestFailure, and
// LastFailure reads it, possibly from another thread. The other calls go straight to the client.
constexpr int kDisconnectTime = 60;

// Written by the session's task, read by the supervisor's monitor.
class LatestFailure {
 public:
  void set(const Error& error) {
    std::lock_guard lock(mu_);
    error_ = error;
  }
  // Returns a copy, so the caller can use the error after the lock is released.
  Error get() const {
    std::lock_guard lock(mu_);
    return error_;
  }

 private:
  mutable std::mutex mu_;
  Error error_;
};

class TunnelSession final : public Session {
 public:
  TunnelSession(std::shared_ptr<TRPClient> client, std::shared_ptr<LatestFailure> failure)
      : client_(std::move(client)), failure_(std::move(failure)) {}
  boost::asio::awaitable<void> Start() override { return client_->Start(); }
  void Close() override { client_->Close(); }
  bool IsConnected() const override { return client_->IsConnected(); }
  Error LastFailure() const override { return failure_->get(); }
  void ProbePath() override { client_->ProbePath(); }

 private:
  std::shared_ptr<TRPClient> client_;
  std::shared_ptr<LatestFailure> failure_;
};

}  // namespace

SessionPtr newTunnelSession(const SessionTarget& target, LoggerPtr logger,
                            TRPClientOptions options) {
  auto failure = std::make_shared<LatestFailure>();
  // The meter and pin always come from the target and replace whatever the caller put into the
  // options.
  options.traffic = target.traffic;
  options.bridge.pin = target.pin;
  // The callback holds its own reference to the failure record, so the record lasts as long as
  // either user. The caller's handler is moved into the new one before being replaced, and it runs
  // after the failure is stored, so it can already read it through LastFailure.
  options.onDialFailure = [failure, told = std::move(options.onDialFailure)](const Error& e) {
    failure->set(e);
    if (told) told(e);
  };
  return std::make_shared<TunnelSession>(
      TRPClient::Create(target.addr, target.key, target.tls, kDisconnectTime, std::move(logger),
                        std::move(options)),
      std::move(failure));
}

}  // namespace vex
