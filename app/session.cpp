// Tunnel sessions behind the Session interface.
#include "app/session.hpp"

namespace vex {
namespace {

constexpr int kDisconnectTime = 60;

class TunnelSession final : public Session {
 public:
  explicit TunnelSession(std::shared_ptr<TRPClient> client) : client_(std::move(client)) {}
  boost::asio::awaitable<void> Start() override { return client_->Start(); }
  void Close() override { client_->Close(); }
  bool IsConnected() const override { return client_->IsConnected(); }

 private:
  std::shared_ptr<TRPClient> client_;
};

}  // namespace

SessionPtr newTunnelSession(const SessionTarget& target, LoggerPtr logger,
                            TRPClientOptions options) {
  options.bridge.pin = target.pin;
  return std::make_shared<TunnelSession>(TRPClient::Create(
      target.addr, target.key, target.tls, kDisconnectTime, std::move(logger), std::move(options)));
}

}  // namespace vex
