// Network changes on Linux from a NETLINK_ROUTE socket read on the engine.
#include "app/platform/network_watch.hpp"

#include "common/engine.hpp"
#include "common/error.hpp"

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>

namespace vex::platform {
namespace {

using vex::error_code;

// Whether a batch of routing messages holds a change that can cut a path. The messages are
// walked by their own lengths, each checked against what is left of the batch (the kernel's
// NLMSG_* macros mix signed and unsigned lengths).
bool mattersForPaths(const std::uint8_t* data, std::size_t size) {
  std::size_t offset = 0;
  while (size - offset >= sizeof(nlmsghdr)) {
    const auto* header = reinterpret_cast<const nlmsghdr*>(data + offset);
    const std::size_t length = header->nlmsg_len;
    if (length < sizeof(nlmsghdr) || length > size - offset) break;
    switch (header->nlmsg_type) {
      case RTM_NEWADDR:
      case RTM_DELADDR:
        return true;
      case RTM_NEWROUTE:
      case RTM_DELROUTE: {
        if (length < NLMSG_LENGTH(sizeof(rtmsg))) break;
        const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(header));
        if (route->rtm_dst_len == 0 && route->rtm_table == RT_TABLE_MAIN) return true;
        break;
      }
      default:
        break;
    }
    offset += std::min<std::size_t>(NLMSG_ALIGN(length), size - offset);
  }
  return false;
}

// Its reads run on a strand of their own and hold it; the watch's end closes it there.
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(int fd, std::function<void()> onChange)
      : strand_(asio::make_strand(engine().context())),
        socket_(strand_, fd),
        onChange_(std::move(onChange)) {}

  void read() {
    socket_.async_read_some(asio::buffer(buffer_),
                            [self = shared_from_this()](const error_code& ec, std::size_t n) {
                              if (ec) return;  // closed, or the socket failed: stop watching
                              if (mattersForPaths(self->buffer_.data(), n)) self->onChange_();
                              self->read();
                            });
  }
  void stop() {
    asio::post(strand_, [self = shared_from_this()] {
      error_code ignored;
      self->socket_.close(ignored);
    });
  }

 private:
  asio::strand<asio::io_context::executor_type> strand_;
  asio::posix::stream_descriptor socket_;
  std::function<void()> onChange_;
  std::array<std::uint8_t, 16384> buffer_{};
};

class LinuxNetworkWatch final : public NetworkWatch {
 public:
  explicit LinuxNetworkWatch(std::shared_ptr<Listener> listener) : listener_(std::move(listener)) {}
  ~LinuxNetworkWatch() override {
    if (listener_) listener_->stop();
  }

 private:
  std::shared_ptr<Listener> listener_;
};

}  // namespace

std::unique_ptr<NetworkWatch> watchNetworkChanges(std::function<void()> onChange) {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (fd < 0) return std::make_unique<LinuxNetworkWatch>(nullptr);
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd);
    return std::make_unique<LinuxNetworkWatch>(nullptr);
  }
  auto listener = std::make_shared<Listener>(fd, std::move(onChange));
  asio::post(engine().context(), [listener] { listener->read(); });
  return std::make_unique<LinuxNetworkWatch>(std::move(listener));
}

}  // namespace vex::platform
