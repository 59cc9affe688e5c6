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
  auto pin = std::make_shared<CertificatePin>(profile.CertFingerprint);
  auto handshake = [&profile, &pin]() -> asio::awaitable<Error> {
    // Built apart from the co_await: GCC 12 destroys a braced temporary there twice.
    const BridgeOptions options{.pin = pin};
    auto conn = co_await NewConn(profile.Addr, profile.Key, std::string(words::kMain), profile.TLS,
                                 options);
    if (!conn) co_return conn.error();
    conn.value()->Close();
    co_return Error();
  };
  const Error outcome =
      asio::co_spawn(engine().executor(), std::move(handshake), asio::use_future).get();
  // Whether it was adopted, matched or refused, the server's fingerprint is worth showing.
  if (const std::string presented = pin->lastPresented(); !presented.empty()) {
    std::cout << "probe " << profile.Addr << ": certificate " << presented << "\n";
  }
  if (outcome) {
    std::cout << "probe " << profile.Addr << ": " << outcome.message() << "\n";
    return 1;
  }
  std::cout << "probe " << profile.Addr << ": key " << MaskedKey(profile.Key) << " accepted"
            << (profile.TLS ? " over TLS" : "") << "\n";
  return 0;
}

}  // namespace vex
