// The keep-alive settings reach the socket: read back from a connected loopback socket.
#include "conn/tcp_keepalive.hpp"

#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <boost/asio/io_context.hpp>

namespace vex {
namespace {

// Sets keep-alive options on a connected loopback socket and asks the kernel for them with
// getsockopt, which shows that they took effect and in which unit: the idle time and interval are
// in seconds, the user timeout in milliseconds.
int option(int fd, int level, int name) {
  int value = -1;
  socklen_t size = sizeof value;
  EXPECT_EQ(::getsockopt(fd, level, name, &value, &size), 0);
  return value;
}

TEST(TcpKeepAliveTest, TheOptionsReachTheSocket) {
  boost::asio::io_context io;
  // Port 0 lets the system pick a free one. The connection completes in the listen queue, so no
  // accept is needed.
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  boost::asio::ip::tcp::socket client(io);
  client.connect(acceptor.local_endpoint());
  ASSERT_FALSE(setTcpKeepAlive(client, {std::chrono::seconds(7), std::chrono::seconds(2), 4,
                                        std::chrono::milliseconds(1500)}));
  const int fd = client.native_handle();
  EXPECT_EQ(option(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
  EXPECT_EQ(option(fd, IPPROTO_TCP, TCP_KEEPIDLE), 7);
  EXPECT_EQ(option(fd, IPPROTO_TCP, TCP_KEEPINTVL), 2);
  EXPECT_EQ(option(fd, IPPROTO_TCP, TCP_KEEPCNT), 4);
  EXPECT_EQ(option(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), 1500);
}

TEST(TcpKeepAliveTest, AClosedSocketSaysWhy) {
  boost::asio::io_context io;
  // Never opened, so there is no descriptor to set options on and an error must come back.
  boost::asio::ip::tcp::socket closed(io);
  EXPECT_TRUE(setTcpKeepAlive(closed, {}));
}

}  // namespace
}  // namespace vex
