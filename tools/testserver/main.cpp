// vxc-testserver: runs the test server until SIGINT or SIGTERM.
//
//   vxc-testserver --bridge HOST:PORT --vkey KEY [--tls [--cert FILE --key FILE]]
//
// Prints "ready" on standard output once the bridge listens; logs to standard error.
#include "common/engine.hpp"
#include "conn/host_port.hpp"
#include "testserver/self_signed.hpp"
#include "testserver/test_server.hpp"

#include <boost/asio/signal_set.hpp>

#include <fstream>
#include <future>
#include <iostream>
#include <sstream>

namespace {

using namespace vex;

constexpr const char* kUsage =
    "usage: vxc-testserver --bridge HOST:PORT --vkey KEY [--tls [--cert FILE --key FILE]]\n";

struct Arguments {
  std::string bridge;
  std::string verifyKey;
  bool tls = false;
  std::string certFile;
  std::string keyFile;
};

[[noreturn]] void usageError(const std::string& message) {
  std::cerr << "vxc-testserver: " << message << "\n" << kUsage;
  std::exit(2);
}

Arguments parse(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usageError("missing value for " + name);
      return argv[++i];
    };
    if (name == "--bridge") {
      args.bridge = value();
    } else if (name == "--vkey") {
      args.verifyKey = value();
    } else if (name == "--tls") {
      args.tls = true;
    } else if (name == "--cert") {
      args.certFile = value();
    } else if (name == "--key") {
      args.keyFile = value();
    } else {
      usageError("unknown argument " + name);
    }
  }
  if (args.bridge.empty()) usageError("missing --bridge");
  if (args.verifyKey.empty()) usageError("missing --vkey");
  if (args.certFile.empty() != args.keyFile.empty()) usageError("--cert and --key go together");
  if (!args.certFile.empty() && !args.tls) usageError("--cert and --key need --tls");
  return args;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) usageError("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Result<std::shared_ptr<asio::ssl::context>> tlsContext(const Arguments& args) {
  if (!args.certFile.empty()) {
    return testserver::makeTlsServerContext({readFile(args.certFile), readFile(args.keyFile)});
  }
  auto pem = testserver::makeSelfSignedCertificate({});
  if (!pem) return pem.error();
  return testserver::makeTlsServerContext(*pem);
}

}  // namespace

int main(int argc, char** argv) {
  const Arguments args = parse(argc, argv);
  auto hostPort = SplitHostPort(args.bridge);
  if (!hostPort) usageError("--bridge: " + hostPort.error().message());

  testserver::ServerOptions options;
  options.bridgeHost = hostPort->host;
  options.bridgePort = hostPort->port;
  options.verifyKey = args.verifyKey;
  if (args.tls) {
    auto context = tlsContext(args);
    if (!context) {
      std::cerr << "vxc-testserver: " << context.error().message() << "\n";
      return 1;
    }
    options.tls = context.value();
  }

  auto server = testserver::TestServer::Start(engine().executor(), options);
  if (!server) {
    std::cerr << "vxc-testserver: " << server.error().message() << "\n";
    return 1;
  }
  std::cerr << "vxc-testserver: bridge on " << server.value()->bridgeAddress()
            << (args.tls ? " (tls)" : "") << "\n";
  std::cout << "ready" << std::endl;

  std::promise<void> stopped;
  asio::signal_set signals(engine().context(), SIGINT, SIGTERM);
  signals.async_wait([&](const error_code&, int) { stopped.set_value(); });
  stopped.get_future().wait();
  server.value()->Stop();
  return 0;
}
