// A TCP listener as a Listener of TcpStreams.
#pragma once

#include "conn/listener.hpp"

#include <boost/asio/ip/tcp.hpp>

#include <mutex>
#include <string_view>

namespace vex {

class TcpListener final : public Listener, public std::enable_shared_from_this<TcpListener> {
  struct Private {};

 public:
  // Binds and listens on `host`:`port` (an IP address; port "0" picks a free one).
  static Result<std::shared_ptr<TcpListener>> Listen(asio::any_io_executor executor,
                                                     std::string_view host, std::string_view port);

  TcpListener(Private, asio::ip::tcp::acceptor acceptor);

  asio::awaitable<Result<StreamPtr>> Accept() override;
  void Close() override;
  NetAddr Addr() const override { return addr_; }

 private:
  std::mutex mu_;  // guards the acceptor and closed_
  asio::ip::tcp::acceptor acceptor_;
  bool closed_ = false;
  NetAddr addr_;
};

}  // namespace vex
