// Fuzz target: reading UDP datagrams and SOCKS addresses. Every datagram that reads must
// write back as exactly the bytes it was read from, and every address that decodes must
// encode back as its wire form.
#include "common/udp_datagram.hpp"
#include "fuzz/require.hpp"

#include <algorithm>

namespace {

using namespace vex;
using fuzz::require;

void checkAddress(std::span<const std::uint8_t> bytes) {
  Addr address;
  if (address.Decode(bytes)) return;
  std::array<std::uint8_t, 1 + 1 + 255 + 2> encoded{};
  auto written = address.Encode(encoded);
  require(written.ok(), "a decoded address does not encode");
  require(*written <= bytes.size() &&
              std::equal(encoded.begin(), encoded.begin() + *written, bytes.begin()),
          "an address does not encode back as the bytes it was decoded from");
  (void)address.String();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> all(data, size);
  checkAddress(all);
  std::span<const std::uint8_t> input = all;
  while (!input.empty()) {
    const std::size_t before = input.size();
    const auto start = all.size() - before;
    auto datagram = ReadUDPDatagram(input);
    if (!datagram) break;
    const std::size_t consumed = before - input.size();
    Bytes out;
    require(!datagram->Write(out), "a datagram that was read does not write");
    require(out.size() == consumed && std::equal(out.begin(), out.end(),
                                                 all.begin() + static_cast<std::ptrdiff_t>(start)),
            "a datagram does not write back as the bytes it was read from");
  }
  return 0;
}
