// Batched datagrams on Linux: recvmmsg and sendmmsg, up to kMaxBatch datagrams per call.
#include "kcp/datagram_batch.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace vex::kcp {
namespace {

constexpr std::size_t kMaxBatch = 64;

// Reads errno, so call it straight after the failed system call, before anything else can
// overwrite the value.
error_code lastError() {
  return error_code(errno, boost::system::system_category());
}

}  // namespace

// Entry i of each array describes datagram i: one iovec over its slot and one address buffer, so a
// single call fills them all. slotSize must not be zero, as it divides the storage size.
BatchOutcome receiveDatagrams(asio::ip::udp::socket& socket, std::span<std::uint8_t> storage,
                              std::size_t slotSize, std::span<ReceivedDatagram> received) {
  std::array<mmsghdr, kMaxBatch> msgs{};
  std::array<iovec, kMaxBatch> iovs{};
  std::array<sockaddr_storage, kMaxBatch> addrs{};
  // With 10 entries in `received` but room for 8 slots in `storage`, at most 8 datagrams are read.
  const std::size_t count = std::min({kMaxBatch, received.size(), storage.size() / slotSize});
  for (std::size_t i = 0; i < count; ++i) {
    iovs[i] = iovec{storage.data() + i * slotSize, slotSize};
    msgs[i].msg_hdr.msg_iov = &iovs[i];
    msgs[i].msg_hdr.msg_iovlen = 1;
    msgs[i].msg_hdr.msg_name = &addrs[i];
    msgs[i].msg_hdr.msg_namelen = sizeof(sockaddr_storage);
  }
  const int n = ::recvmmsg(socket.native_handle(), msgs.data(), static_cast<unsigned>(count),
                           MSG_DONTWAIT, nullptr);
  if (n < 0) return {0, lastError()};
  // A count of 0 carries an error here too, so a caller that loops until an error still stops.
  if (n == 0) return {0, asio::error::would_block};
  for (int i = 0; i < n; ++i) {
    ReceivedDatagram& datagram = received[static_cast<std::size_t>(i)];
    const msghdr& header = msgs[i].msg_hdr;
    // The kernel has replaced msg_namelen with the sender's real address length; the endpoint
    // takes the raw bytes first and then that length.
    std::memcpy(datagram.from.data(), &addrs[i],
                std::min<std::size_t>(header.msg_namelen, datagram.from.capacity()));
    datagram.from.resize(header.msg_namelen);
    datagram.size = msgs[i].msg_len;
    datagram.truncated = (header.msg_flags & MSG_TRUNC) != 0;
  }
  return {static_cast<std::size_t>(n), {}};
}

BatchOutcome sendDatagrams(asio::ip::udp::socket& socket, const asio::ip::udp::endpoint& to,
                           std::span<const std::uint8_t> bytes,
                           std::span<const std::size_t> sizes) {
  std::array<mmsghdr, kMaxBatch> msgs{};
  std::array<iovec, kMaxBatch> iovs{};
  // Given 100 sizes, one call sends at most 64; the caller continues from the returned count.
  const std::size_t count = std::min(kMaxBatch, sizes.size());
  std::size_t offset = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // sendmmsg takes non-const pointers but only reads through them.
    iovs[i] = iovec{const_cast<std::uint8_t*>(bytes.data() + offset), sizes[i]};
    msgs[i].msg_hdr.msg_iov = &iovs[i];
    msgs[i].msg_hdr.msg_iovlen = 1;
    msgs[i].msg_hdr.msg_name = const_cast<sockaddr*>(to.data());
    msgs[i].msg_hdr.msg_namelen = static_cast<socklen_t>(to.size());
    offset += sizes[i];
  }
  const int n =
      ::sendmmsg(socket.native_handle(), msgs.data(), static_cast<unsigned>(count), MSG_DONTWAIT);
  // sendmmsg fails only when the first datagram is refused; a later refusal shows as a smaller n.
  if (n < 0) return {0, lastError()};
  return {static_cast<std::size_t>(n), {}};
}

}  // namespace vex::kcp
