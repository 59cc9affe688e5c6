// Datagrams one system call each, through Asio's synchronous calls on the non-blocking socket:
// the path of every system without recvmmsg/sendmmsg (Windows among them).
#include "kcp/datagram_batch.hpp"

#include <algorithm>

namespace vex::kcp {

BatchOutcome receiveDatagrams(asio::ip::udp::socket& socket, std::span<std::uint8_t> storage,
                              std::size_t slotSize, std::span<ReceivedDatagram> received) {
  const std::size_t slots = std::min(received.size(), storage.size() / slotSize);
  std::size_t count = 0;
  for (; count < slots; ++count) {
    ReceivedDatagram& datagram = received[count];
    error_code ec;
    datagram.size = socket.receive_from(asio::buffer(storage.data() + count * slotSize, slotSize),
                                        datagram.from, 0, ec);
    // Windows reports a datagram longer than the buffer as an error of its own, after
    // filling the buffer; POSIX systems cut it silently (a slot one byte longer than the
    // largest datagram wanted tells).
    datagram.truncated = ec == asio::error::message_size || datagram.size >= slotSize;
    if (ec && ec != asio::error::message_size) {
      if (count == 0) return {0, ec};
      break;
    }
  }
  return {count, {}};
}

BatchOutcome sendDatagrams(asio::ip::udp::socket& socket, const asio::ip::udp::endpoint& to,
                           std::span<const std::uint8_t> bytes,
                           std::span<const std::size_t> sizes) {
  std::size_t offset = 0;
  std::size_t count = 0;
  for (; count < sizes.size(); ++count) {
    error_code ec;
    socket.send_to(asio::buffer(bytes.data() + offset, sizes[count]), to, 0, ec);
    if (ec) return {count, count == 0 ? ec : error_code()};
    offset += sizes[count];
  }
  return {count, {}};
}

}  // namespace vex::kcp
