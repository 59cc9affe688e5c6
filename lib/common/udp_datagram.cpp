// UDP datagram header encoding and datagram reading.
#include "common/udp_datagram.hpp"

#include <algorithm>

namespace vex {
namespace {

constexpr std::size_t kPrefixLen = 5;  // Rsv, Frag, address type, one more byte
constexpr std::size_t kRsvFragLen = 3;

// Takes exactly `n` bytes from the front of `input`, the way a full read of a stream would
// report running out.
Result<std::span<const std::uint8_t>> take(std::span<const std::uint8_t>& input, std::size_t n) {
  // A short input is emptied as well as reported, so the caller cannot go on reading from the
  // middle of a datagram. On success the returned span views the caller's bytes without copying
  // them.
  if (input.size() < n) {
    const bool nothing = input.empty();
    input = {};
    return nothing ? Error(eofCode()) : Error(errc::unexpected_eof);
  }
  auto bytes = input.first(n);
  input = input.subspan(n);
  return bytes;
}

Error tooLarge() {
  return Error::Message("udp datagram too large");
}

}  // namespace

Error UDPHeader::Write(Bytes& out) const {
  const vex::Addr address = Addr.value_or(vex::Addr{kAddrIPv4, "0.0.0.0", 0});
  const std::size_t start = out.size();
  // Grows `out` first so that Encode can write in place behind Rsv and Frag; on failure the old
  // size is restored and earlier contents stay as they were.
  out.resize(start + kRsvFragLen + address.EncodedLen());
  out[start] = static_cast<std::uint8_t>(Rsv >> 8);
  out[start + 1] = static_cast<std::uint8_t>(Rsv & 0xff);
  out[start + 2] = Frag;
  auto encoded = address.Encode(std::span(out).subspan(start + kRsvFragLen));
  if (!encoded) {
    out.resize(start);
    return encoded.error();
  }
  return {};
}

// Rsv goes out exactly as the header holds it and is not derived from Data. For ReadUDPDatagram to
// find the end of this datagram when others follow, the caller must set it to Data's size.
Error UDPDatagram::Write(Bytes& out) const {
  if (Error err = Header.value_or(UDPHeader{}).Write(out)) return err;
  out.insert(out.end(), Data.begin(), Data.end());
  return {};
}

Result<std::size_t> UDPHeaderLen(std::span<const std::uint8_t, 5> first) {
  switch (first[3]) {
    case kAddrIPv4:
      return std::size_t{10};
    case kAddrDomain:
      // Rsv and Frag 3, type 1, length byte 1, port 2, plus the name: 11 characters give 18.
      return std::size_t{7} + first[4];
    case kAddrIPv6:
      return std::size_t{22};
    default:
      return Error::Message("addr not support");
  }
}

Result<UDPDatagram> ReadUDPDatagram(std::span<const std::uint8_t>& input) {
  auto prefix = take(input, kPrefixLen);
  if (!prefix) return prefix.error();
  auto headerLen = UDPHeaderLen(prefix->first<kPrefixLen>());
  if (!headerLen) return headerLen.error();
  const std::uint16_t rsv = static_cast<std::uint16_t>(((*prefix)[0] << 8) | (*prefix)[1]);

  // The bytes of the datagram, counted from the first byte of Rsv.
  const std::uint8_t* datagram = prefix->data();
  std::size_t datagramLen = 0;
  if (rsv != 0) {
    if (*headerLen + rsv > kMaxUDPDatagram) return tooLarge();
    // The prefix is already consumed, so only the remainder is taken: an IPv4 header with Rsv 20
    // needs 10 + 20 - 5 = 25 more bytes. They directly follow the prefix in memory, which is why
    // `datagram` can address the whole.
    auto rest = take(input, *headerLen + rsv - kPrefixLen);
    if (!rest) return rest.error();
    datagramLen = *headerLen + rsv;
  } else {
    // The size must be read before `input` is cleared on the next line.
    datagramLen = kPrefixLen + input.size();
    input = {};
    if (datagramLen > kMaxUDPDatagram) return tooLarge();
    // Guards the spans below: 8 bytes in all cannot hold a 10-byte IPv4 header. Exactly 10 is
    // accepted and gives empty data.
    if (datagramLen < *headerLen) return Error(errc::unexpected_eof);
  }

  vex::Addr address;
  if (Error err = address.Decode(std::span(datagram + kRsvFragLen, *headerLen - kRsvFragLen))) {
    return err;
  }
  return UDPDatagram{UDPHeader{rsv, datagram[2], std::move(address)},
                     Bytes(datagram + *headerLen, datagram + datagramLen)};
}

}  // namespace vex
