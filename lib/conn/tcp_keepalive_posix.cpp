// Keep-alive and TCP_USER_TIMEOUT through the socket options of Linux.
#include "conn/tcp_keepalive.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>

namespace vex {
namespace {

// Sets five options in a fixed order, each through a helper that turns a failed setsockopt into an
// Error holding errno. The first failure is returned at once, and options set before it stay in
// force on the socket.
Error setInt(int fd, int level, int name, int value) {
  if (::setsockopt(fd, level, name, &value, sizeof value) != 0) {
    return Error(error_code(errno, boost::system::system_category()));
  }
  return {};
}

}  // namespace

Error setTcpKeepAlive(boost::asio::ip::tcp::socket& socket, const TcpKeepAlive& options) {
  const int fd = socket.native_handle();
  if (Error e = setInt(fd, SOL_SOCKET, SO_KEEPALIVE, 1)) return e;
  if (Error e = setInt(fd, IPPROTO_TCP, TCP_KEEPIDLE, static_cast<int>(options.idle.count()))) {
    return e;
  }
  if (Error e =
          setInt(fd, IPPROTO_TCP, TCP_KEEPINTVL, static_cast<int>(options.interval.count()))) {
    return e;
  }
  if (Error e = setInt(fd, IPPROTO_TCP, TCP_KEEPCNT, options.probes)) return e;
  // Linux takes this value in milliseconds, while idle and interval above are whole seconds, so
  // the default passes 30000.
  return setInt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, static_cast<int>(options.userTimeout.count()));
}

}  // namespace vex
