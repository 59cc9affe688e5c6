// A loopback server that accepts connections and never sends a byte: the peer that makes
// time limits fire.
#pragma once

#include "conn/tcp_listener.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace vex::test {

class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  // "127.0.0.1:port".
  std::string address() const { return listener_->Addr().String(); }

 private:
  std::shared_ptr<TcpListener> listener_;
  std::shared_ptr<std::mutex> mu_ = std::make_shared<std::mutex>();
  std::shared_ptr<std::vector<StreamPtr>> held_ = std::make_shared<std::vector<StreamPtr>>();
};

}  // namespace vex::test
