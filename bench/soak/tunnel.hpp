// The two ends of the tunnel under soak, as real processes: vxc-testserver with one public
// TCP port leading to the soak's echo target, and `vxc run` with a stored profile pointing
// at it, in configuration and log folders of its own.
#pragma once

#include "../tunnel/process.hpp"

#include <cstdint>
#include <string>

namespace soak {

struct TunnelOptions {
  std::string vxc;
  std::string testserver;
  std::string dir;  // the run's folder: logs, the client's configuration
  std::uint16_t target = 0;
  bool tls = false;
  bool crypt = false;
  bool compress = false;
};

class SoakTunnel {
 public:
  explicit SoakTunnel(TunnelOptions options) : options_(std::move(options)) {}
  // Starts the server, stores the profile and starts the client. False (with a message on
  // standard error) when a part did not start.
  bool start();
  // Ends the server with `signal` and starts it again on the same ports.
  bool restartServer(int signal);
  std::uint16_t publicPort() const { return publicPort_; }
  pid_t clientPid() const { return client_.pid(); }
  bool clientRunning() const { return client_.running(); }
  // SIGTERM to the client; its wait status.
  int stopClient() { return client_.stopWith(SIGTERM, 10); }
  void stopServer() { server_.stop(); }

 private:
  bool startServer();

  const TunnelOptions options_;
  std::string bridge_;
  std::uint16_t publicPort_ = 0;
  int starts_ = 0;
  tunnelbench::Child server_;
  tunnelbench::Child client_;
};

}  // namespace soak
