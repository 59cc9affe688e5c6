// Port arithmetic of hole punching.
#include "client/p2p/ports.hpp"

#include "common/format.hpp"
#include "conn/host_port.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <utility>

namespace vex {
namespace {

struct SplitAddress {
  std::string host;
  long long port = 0;
};

Result<SplitAddress> splitAddress(std::string_view address) {
  auto parts = SplitHostPort(address);
  if (!parts) return Error::Message(Format("the format of %s incorrect", address));
  std::string_view digits = parts->port;
  if (digits.size() > 1 && digits.front() == '+') digits.remove_prefix(1);
  long long port = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
    return Error::Message(Format("the port of %s is not a decimal number", address));
  }
  return SplitAddress{std::move(parts->host), port};
}

}  // namespace

Result<std::string> getNextAddr(std::string_view address, int n) {
  auto split = splitAddress(address);
  if (!split) return split.error();
  const std::string port = std::to_string(split->port + n);
  if (split->host.find(':') != std::string::npos) return "[" + split->host + "]:" + port;
  return split->host + ":" + port;
}

Result<int> getAddrPort(std::string_view address) {
  auto split = splitAddress(address);
  if (!split) return split.error();
  // The port feeds the size of the guessed-port list, so it must be a real port.
  if (split->port < 0 || split->port > 65535) {
    return Error::Message(Format("the port of %s is out of range", address));
  }
  return static_cast<int>(split->port);
}

Result<int> getAddrInterval(std::string_view a0, std::string_view a1, std::string_view a2) {
  auto p0 = getAddrPort(a0);
  if (!p0) return p0.error();
  auto p1 = getAddrPort(a1);
  if (!p1) return p1.error();
  auto p2 = getAddrPort(a2);
  if (!p2) return p2.error();
  const int step = std::min(std::abs(*p2 - *p1), std::abs(*p1 - *p0));
  return *p2 < *p0 ? -step : step;
}

std::vector<int> getRandomPortArr(int a, int b) {
  const int lo = std::min(a, b);
  const int hi = std::max(a, b);
  std::vector<int> ports;
  ports.reserve(static_cast<std::size_t>(hi - lo) + 1);
  for (int port = hi; port >= lo; --port) ports.push_back(port);
  const auto seed = std::chrono::system_clock::now().time_since_epoch();
  std::mt19937_64 random(static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(seed).count()));
  // Swapping with an entry strictly below (r mod i, not r mod (i + 1)) makes one cycle
  // through all entries, so that no port keeps its place.
  for (std::size_t i = ports.size() - 1; i >= 1; --i) {
    const std::uint64_t r = random() >> 1;  // a non-negative 63-bit number
    std::swap(ports[i], ports[r % i]);
  }
  return ports;
}

}  // namespace vex
