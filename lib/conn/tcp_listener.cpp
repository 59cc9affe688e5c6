// TCP listening sockets; Close may race a pending accept from another thread.
#include "conn/tcp_listener.hpp"

#include "conn/tcp_stream.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <charconv>

namespace vex {

// Listen validates the address and port, then hands a listening acceptor to the constructor.
// Accept starts its wait and Close shuts the acceptor under the same mutex, so an accept either
// finds closed_ set or is already pending and gets aborted; both reach the caller as errc::closed.
Result<std::shared_ptr<TcpListener>> TcpListener::Listen(asio::any_io_executor executor,
                                                         std::string_view host,
                                                         std::string_view port) {
  error_code ec;
  const auto address = asio::ip::make_address(host, ec);
  if (ec) return Error(ec, "listen tcp " + std::string(host) + ": not an IP address");
  unsigned portNumber = 0;
  const auto [end, parsed] = std::from_chars(port.data(), port.data() + port.size(), portNumber);
  // Parsing stops at the first non-digit, so "80x" yields 80 with `end` before the x and is
  // refused; 70000 parses but fails the range check.
  if (parsed != std::errc() || end != port.data() + port.size() || portNumber > 65535) {
    return Error::Message("listen tcp: invalid port \"" + std::string(port) + "\"");
  }
  const asio::ip::tcp::endpoint endpoint(address, static_cast<std::uint16_t>(portNumber));
  asio::ip::tcp::acceptor acceptor(executor);
  if (acceptor.open(endpoint.protocol(), ec); ec) return Error(ec);
  if (acceptor.set_option(asio::socket_base::reuse_address(true), ec); ec) return Error(ec);
  if (acceptor.bind(endpoint, ec); ec) return Error(ec);
  if (acceptor.listen(asio::socket_base::max_listen_connections, ec); ec) return Error(ec);
  return std::make_shared<TcpListener>(Private{}, std::move(acceptor));
}

TcpListener::TcpListener(Private, asio::ip::tcp::acceptor acceptor)
    : acceptor_(std::move(acceptor)) {
  error_code ignored;
  // Asked of the socket rather than taken from the request, so port "0" is reported as the port
  // the system picked.
  const auto endpoint = acceptor_.local_endpoint(ignored);
  addr_ = NetAddr{"tcp", endpoint.address(), endpoint.port()};
}

asio::awaitable<Result<StreamPtr>> TcpListener::Accept() {
  using Signature = void(error_code, asio::ip::tcp::socket);
  // Named, not a temporary inside the co_await: GCC 12 destroys a lambda temporary that
  // holds non-trivial captures twice when it appears in a co_await expression.
  auto initiation = [self = shared_from_this()](auto handler) {
    // Held until async_accept has been started, so Close cannot slip in between the check and the
    // start.
    std::unique_lock lock(self->mu_);
    if (self->closed_) {
      lock.unlock();
      auto executor = asio::get_associated_executor(handler, self->acceptor_.get_executor());
      // Posted, so the handler never runs inside the initiation; the unopened socket only fills
      // the signature.
      asio::post(executor, [h = std::move(handler), ex = self->acceptor_.get_executor()]() mutable {
        std::move(h)(make_error_code(errc::closed), asio::ip::tcp::socket(ex));
      });
      return;
    }
    self->acceptor_.async_accept(std::move(handler));
  };
  auto token = asio::as_tuple(asio::use_awaitable);
  auto [ec, socket] =
      co_await asio::async_initiate<decltype(token), Signature>(std::move(initiation), token);
  if (ec) {
    // An abort caused by Close becomes errc::closed; other failures keep their code and leave the
    // listener open.
    std::lock_guard lock(mu_);
    co_return closed_ ? Error(errc::closed) : Error(ec);
  }
  co_return StreamPtr(TcpStream::Adopt(std::move(socket)));
}

void TcpListener::Close() {
  std::lock_guard lock(mu_);
  if (closed_) return;
  closed_ = true;
  error_code ignored;
  acceptor_.close(ignored);
}

}  // namespace vex
