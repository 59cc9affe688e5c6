// The handshake probe.
#include "cli/probe_command.hpp"

#include "client/bridge.hpp"
#include "common/engine.hpp"
#include "common/masked_key.hpp"
#include "conn/words.hpp"

#include <boost/asio/use_future.hpp>

#include <iostream>

namespace vex {

int probeProfile(const ShortClient& profile) {
  auto handshake = [&profile]() -> asio::awaitable<Error> {
    auto conn = co_await NewConn(profile.Addr, profile.Key, std::string(words::kMain), profile.TLS);
    if (!conn) co_return conn.error();
    conn.value()->Close();
    co_return Error();
  };
  const Error outcome =
      asio::co_spawn(engine().newStrand(), std::move(handshake), asio::use_future).get();
  if (outcome) {
    std::cout << "probe " << profile.Addr << ": " << outcome.message() << "\n";
    return 1;
  }
  std::cout << "probe " << profile.Addr << ": key " << MaskedKey(profile.Key) << " accepted"
            << (profile.TLS ? " over TLS" : "") << "\n";
  return 0;
}

}  // namespace vex
