// Keep-alive through SIO_KEEPALIVE_VALS on Windows. Windows counts ten unanswered probes
// before a connection fails and has no user time-out; TCP_MAXRT bounds retransmission instead.
#include "conn/tcp_keepalive.hpp"

#include <mstcpip.h>
#include <winsock2.h>
#include <ws2tcpip.h>

// The retransmission limit in seconds (ws2ipdef.h of current SDKs; MinGW's headers lack it).
#ifndef TCP_MAXRT
#define TCP_MAXRT 5
#endif

namespace vex {

Error setTcpKeepAlive(boost::asio::ip::tcp::socket& socket, const TcpKeepAlive& options) {
  const SOCKET s = socket.native_handle();
  tcp_keepalive values{};
  values.onoff = 1;
  values.keepalivetime = static_cast<ULONG>(std::chrono::milliseconds(options.idle).count());
  values.keepaliveinterval =
      static_cast<ULONG>(std::chrono::milliseconds(options.interval).count());
  DWORD returned = 0;
  if (::WSAIoctl(s, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr,
                 nullptr) != 0) {
    return Error(error_code(::WSAGetLastError(), boost::system::system_category()));
  }
  const DWORD seconds = static_cast<DWORD>(
      std::chrono::duration_cast<std::chrono::seconds>(options.userTimeout).count());
  if (::setsockopt(s, IPPROTO_TCP, TCP_MAXRT, reinterpret_cast<const char*>(&seconds),
                   sizeof seconds) != 0) {
    return Error(error_code(::WSAGetLastError(), boost::system::system_category()));
  }
  return {};
}

}  // namespace vex
