// Two multiplexer sessions over one real loopback TCP connection, for tests and benchmarks.
#pragma once

#include "conn/tcp_listener.hpp"
#include "conn/tcp_stream.hpp"
#include "mux/mux.hpp"

#include "support/run_task.hpp"

#include <memory>
#include <stdexcept>
#include <string>

namespace vex::mux::test {

struct MuxLoopback {
  std::shared_ptr<Mux> opener;    // opens streams
  std::shared_ptr<Mux> acceptor;  // accepts them

  ~MuxLoopback() {
    opener->Close();
    acceptor->Close();
  }

  // Both sessions over one fresh connection.
  static std::unique_ptr<MuxLoopback> Make(MuxOptions options = {}) {
    auto listener = TcpListener::Listen(engine().executor(), "127.0.0.1", "0");
    if (!listener) throw std::runtime_error(listener.error().message());
    const std::string port = std::to_string(listener.value()->Addr().port);
    auto accepted = vex::test::startTask([l = listener.value()]() { return l->Accept(); });
    auto dialed = vex::test::runTask(
        [&]() { return TcpStream::Dial(engine().executor(), "127.0.0.1", port); });
    auto server = accepted.get();
    listener.value()->Close();
    if (!dialed || !server) throw std::runtime_error("loopback connection failed");
    // Each session's tasks run on its connection's context, as at a session's home.
    auto pair = std::make_unique<MuxLoopback>();
    MuxOptions openerOptions = options;
    if (!openerOptions.executor) openerOptions.executor = dialed.value()->get_executor();
    pair->opener = Mux::NewMux(dialed.value(), "tcp", 60, openerOptions);
    MuxOptions acceptorOptions = options;
    if (!acceptorOptions.executor) acceptorOptions.executor = server.value()->get_executor();
    pair->acceptor = Mux::NewMux(server.value(), "tcp", 60, acceptorOptions);
    return pair;
  }
};

}  // namespace vex::mux::test
