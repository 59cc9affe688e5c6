// vxc-testserver: runs the test server until SIGINT or SIGTERM.
//
//   vxc-testserver --bridge HOST:PORT --vkey KEY [--tls [--cert FILE --key FILE]]
//                  [--tcp PUBLIC=TARGET]... [--http PUBLIC=TARGET]... [--udp PUBLIC=TARGET]...
//                  [--crypt] [--compress] [--proxy-protocol V1|V2]
//   vxc-testserver --version
//
// PUBLIC is HOST:PORT or a bare port on 127.0.0.1. Prints "ready" on standard output once
// every listener is bound; logs to standard error, including where each one is bound.
#include "common/command_line.hpp"
#include "common/engine.hpp"
#include "common/version.hpp"
#include "conn/host_port.hpp"
#include "testserver/self_signed.hpp"
#include "testserver/test_server.hpp"

#include <boost/asio/signal_set.hpp>

#include <fstream>
#include <future>
#include <iostream>
#include <sstream>
#include <vector>

namespace {

using namespace vex;

// Command-line front end of the test server. It turns the arguments into a ServerOptions, starts a
// TestServer on the process-wide engine, reports the bound addresses and then parks the main
// thread until a signal arrives. Checks on the arguments go through CommandLine::fail, and the
// code after such a call relies on it not returning. Failures while building the TLS context or
// binding ports come back as Result errors and end the process with exit code 1. The network work
// runs on the engine, so main only has to wait and then call Stop.
constexpr const char* kUsage =
    "usage: vxc-testserver --bridge HOST:PORT --vkey KEY [--tls [--cert FILE --key FILE]]\n"
    "                      [--tcp PUBLIC=TARGET]... [--http PUBLIC=TARGET]...\n"
    "                      [--udp PUBLIC=TARGET]... [--crypt] [--compress]\n"
    "                      [--proxy-protocol V1|V2]\n"
    "       vxc-testserver --version\n";

// Option values as typed; an empty string means the option was not given. `bridge` is split into
// host and port later, in main, and an empty `proxyProtocol` is handed on as it is.
struct Arguments {
  std::string bridge;
  std::string verifyKey;
  bool tls = false;
  std::string certFile;
  std::string keyFile;
  std::vector<testserver::PublicPort> publicPorts;
  bool crypt = false;
  bool compress = false;
  std::string proxyProtocol;
};

// "PUBLIC=TARGET" of a public port; PUBLIC is HOST:PORT or a bare port on 127.0.0.1.
testserver::PublicPort publicPort(const CommandLine& line, const std::string& option,
                                  std::string connType, const std::string& value) {
  const auto equals = value.find('=');
  if (equals == std::string::npos || equals + 1 == value.size()) {
    line.fail(option + " wants PUBLIC=TARGET, not " + value);
  }
  std::string address = value.substr(0, equals);
  if (address.find(':') == std::string::npos) address = "127.0.0.1:" + address;
  auto hostPort = SplitHostPort(address);
  if (!hostPort) line.fail(option + ": " + hostPort.error().message());
  // The target stays unsplit text because it travels to the client as the Host of the Link.
  return {std::move(connType), hostPort->host, hostPort->port, value.substr(equals + 1)};
}

// Reads the options in the order given: a repeated single option keeps its last value, while
// public ports add up in order. Rules that involve two options wait until the loop has ended, so
// --cert may come before --tls.
Arguments parse(CommandLine& line) {
  Arguments args;
  std::string name;
  while (line.next(name)) {
    if (name == "--bridge") {
      args.bridge = line.value();
    } else if (name == "--vkey") {
      args.verifyKey = line.value();
    } else if (name == "--tls") {
      args.tls = true;
    } else if (name == "--cert") {
      args.certFile = line.value();
    } else if (name == "--key") {
      args.keyFile = line.value();
    } else if (name == "--tcp" || name == "--http" || name == "--udp") {
      // substr(2) drops the dashes, so --tcp gives "tcp" and --http gives "http". UDP needs its
      // own word, "udp5", because TestServer compares against exactly that to choose a UDP socket
      // over a TCP listener.
      const std::string connType = name == "--udp" ? "udp5" : name.substr(2);
      args.publicPorts.push_back(publicPort(line, name, connType, line.value()));
    } else if (name == "--crypt") {
      args.crypt = true;
    } else if (name == "--compress") {
      args.compress = true;
    } else if (name == "--proxy-protocol") {
      args.proxyProtocol = line.value();
      if (args.proxyProtocol != "V1" && args.proxyProtocol != "V2") {
        line.fail("--proxy-protocol takes V1 or V2");
      }
    } else {
      line.fail("unknown argument " + name);
    }
  }
  if (args.bridge.empty()) line.fail("missing --bridge");
  if (args.verifyKey.empty()) line.fail("missing --vkey");
  // Comparing the two empty() results is true when exactly one of the files is given.
  if (args.certFile.empty() != args.keyFile.empty()) line.fail("--cert and --key go together");
  if (!args.certFile.empty() && !args.tls) line.fail("--cert and --key need --tls");
  return args;
}

// Opens in binary mode so the PEM bytes reach OpenSSL unchanged on every platform.
std::string readFile(const CommandLine& line, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) line.fail("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Uses the files when --cert was given, which parse has already paired with --key; otherwise it
// makes a new certificate, so its fingerprint differs from run to run. An unreadable file ends the
// program through line.fail, while OpenSSL errors are returned.
Result<std::shared_ptr<asio::ssl::context>> tlsContext(const CommandLine& line,
                                                       const Arguments& args) {
  if (!args.certFile.empty()) {
    return testserver::makeTlsServerContext(
        {readFile(line, args.certFile), readFile(line, args.keyFile)});
  }
  auto pem = testserver::makeSelfSignedCertificate({});
  if (!pem) return pem.error();
  return testserver::makeTlsServerContext(*pem);
}

}  // namespace

int main(int argc, char** argv) {
  // Handled before CommandLine, since parse would insist on --bridge and --vkey. It must be the
  // sole argument.
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::cout << versionText("vxc-testserver") << "\n";
    return 0;
  }
  CommandLine line(argc, argv, 1, "vxc-testserver", kUsage);
  const Arguments args = parse(line);
  auto hostPort = SplitHostPort(args.bridge);
  if (!hostPort) line.fail("--bridge: " + hostPort.error().message());

  testserver::ServerOptions options;
  options.bridgeHost = hostPort->host;
  options.bridgePort = hostPort->port;
  options.verifyKey = args.verifyKey;
  options.publicPorts = args.publicPorts;
  options.crypt = args.crypt;
  options.compress = args.compress;
  options.proxyProtocol = args.proxyProtocol;
  if (args.tls) {
    auto context = tlsContext(line, args);
    if (!context) {
      std::cerr << "vxc-testserver: " << context.error().message() << "\n";
      return 1;
    }
    // Without --tls this pointer stays null, which TestServer takes as a plain TCP bridge.
    options.tls = context.value();
  }

  // Start binds the bridge and the public ports before it returns, so the addresses printed below
  // are final and "ready" holds when it is printed.
  auto server = testserver::TestServer::Start(engine().executor(), options);
  if (!server) {
    std::cerr << "vxc-testserver: " << server.error().message() << "\n";
    return 1;
  }
  std::cerr << "vxc-testserver: bridge on " << server.value()->bridgeAddress()
            << (args.tls ? " (tls)" : "") << "\n";
  if (options.tls) {
    // What a client pins on first use, for comparison with what it prints.
    auto fingerprint = testserver::presentedFingerprint(*options.tls);
    std::cerr << "vxc-testserver: certificate "
              << (fingerprint ? fingerprint.value() : fingerprint.error().message()) << "\n";
  }
  // TestServer adds one address per public port in option order, so index i names the same port in
  // both lists. Printing the bound address matters for port 0, where the system picks the number.
  const auto bound = server.value()->publicAddrs();
  for (std::size_t i = 0; i < bound.size(); ++i) {
    std::cerr << "vxc-testserver: " << args.publicPorts[i].connType << " on " << bound[i].String()
              << " to " << args.publicPorts[i].target << "\n";
  }
  // std::endl flushes, so a process reading this through a pipe sees the line at once although
  // main now blocks.
  std::cout << "ready" << std::endl;

  // The wait for a signal is asynchronous and completes once, so set_value is called at most once.
  // The handler refers to `stopped` on this stack, which stays alive because main is blocked on
  // its future.
  std::promise<void> stopped;
  asio::signal_set signals(engine().context(), SIGINT, SIGTERM);
  signals.async_wait([&](const error_code&, int) { stopped.set_value(); });
  stopped.get_future().wait();
  server.value()->Stop();
  return 0;
}
