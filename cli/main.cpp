// vxc, the headless client.
//
//   vxc probe --server HOST:PORT --vkey KEY [--tls]
//
// probe dials the server's bridge, runs the handshake for a signal connection and reports
// whether the server accepted the verify key. Exit status: 0 accepted, 1 failed, 2 bad
// arguments.
#include "client/bridge.hpp"
#include "common/engine.hpp"
#include "common/masked_key.hpp"
#include "conn/words.hpp"

#include <boost/asio/use_future.hpp>

#include <iostream>
#include <string>

namespace {

using namespace vex;

constexpr const char* kUsage = "usage: vxc probe --server HOST:PORT --vkey KEY [--tls]\n";

struct ProbeArguments {
  std::string server;
  std::string verifyKey;
  bool tls = false;
};

[[noreturn]] void usageError(const std::string& message) {
  std::cerr << "vxc: " << message << "\n" << kUsage;
  std::exit(2);
}

ProbeArguments parseProbe(int argc, char** argv) {
  ProbeArguments args;
  for (int i = 2; i < argc; ++i) {
    const std::string name = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usageError("missing value for " + name);
      return argv[++i];
    };
    if (name == "--server") {
      args.server = value();
    } else if (name == "--vkey") {
      args.verifyKey = value();
    } else if (name == "--tls") {
      args.tls = true;
    } else {
      usageError("unknown argument " + name);
    }
  }
  if (args.server.empty()) usageError("missing --server");
  if (args.verifyKey.empty()) usageError("missing --vkey");
  return args;
}

int probe(const ProbeArguments& args) {
  auto outcome = asio::co_spawn(
                     engine().newStrand(),
                     [&]() -> asio::awaitable<Error> {
                       auto conn = co_await NewConn(args.server, args.verifyKey,
                                                    std::string(words::kMain), args.tls);
                       if (!conn) co_return conn.error();
                       conn.value()->Close();
                       co_return Error();
                     },
                     asio::use_future)
                     .get();
  if (outcome) {
    std::cout << "probe " << args.server << ": " << outcome.message() << "\n";
    return 1;
  }
  std::cout << "probe " << args.server << ": key " << MaskedKey(args.verifyKey) << " accepted"
            << (args.tls ? " over TLS" : "") << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) usageError("missing command");
  const std::string command = argv[1];
  if (command == "probe") return probe(parseProbe(argc, argv));
  usageError("unknown command " + command);
}
