// TCP streams: the socket is touched only under the stream's mutex, so Close, deadlines and
// the two directions may be used from different threads at once.
#include "conn/tcp_stream.hpp"

#include "conn/lingering_close.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <optional>
#include <tuple>

namespace vex {
namespace {

// Sent with bytes that more of the same message follows at once: Linux then holds a partly
// filled packet back for them. Where the flag does not exist, every write goes out as it is.
#ifdef MSG_MORE
constexpr asio::socket_base::message_flags moreFollowsFlag = MSG_MORE;
#else
constexpr asio::socket_base::message_flags moreFollowsFlag = 0;
#endif

NetAddr toNetAddr(const asio::ip::tcp::endpoint& endpoint) {
  return NetAddr{"tcp", endpoint.address(), endpoint.port()};
}

// The endpoint of a numeric address and a decimal port (at most 65535), or nothing when
// either needs the resolver.
std::optional<asio::ip::tcp::endpoint> numericEndpoint(const std::string& host,
                                                       const std::string& port) {
  error_code notAnAddress;
  const auto address = asio::ip::make_address(host, notAnAddress);
  if (notAnAddress || port.empty() || port.size() > 5) return std::nullopt;
  unsigned number = 0;
  for (const char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  if (number > 65535) return std::nullopt;
  return asio::ip::tcp::endpoint(address, static_cast<std::uint16_t>(number));
}

bool isActive(Deadline deadline) {
  return deadline != Deadline{} && deadline > std::chrono::steady_clock::now();
}

}  // namespace

std::shared_ptr<TcpStream> TcpStream::Adopt(asio::ip::tcp::socket socket) {
  return std::make_shared<TcpStream>(Private{}, std::move(socket));
}

TcpStream::TcpStream(Private, asio::ip::tcp::socket socket)
    : executor_(socket.get_executor()), socket_(std::move(socket)) {
  error_code ignored;
  socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
  if (auto ep = socket_.local_endpoint(ignored); !ignored) local_ = toNetAddr(ep);
  if (auto ep = socket_.remote_endpoint(ignored); !ignored) remote_ = toNetAddr(ep);
}

Error TcpStream::SetKeepAlive(const TcpKeepAlive& options) {
  std::lock_guard lock(mu_);
  if (closed_) return make_error_code(errc::closed);
  return setTcpKeepAlive(socket_, options);
}

asio::awaitable<Result<std::shared_ptr<TcpStream>>> TcpStream::Dial(asio::any_io_executor executor,
                                                                    std::string host,
                                                                    std::string port,
                                                                    Family family) {
  std::vector<asio::ip::tcp::endpoint> endpoints;
  auto keep = [&](const asio::ip::tcp::endpoint& endpoint) {
    const auto address = endpoint.address();
    if ((family == Family::v4 && !address.is_v4()) || (family == Family::v6 && !address.is_v6())) {
      return;
    }
    endpoints.push_back(endpoint);
  };
  if (auto numeric = numericEndpoint(host, port)) {
    // An address and a port number need no lookup: Asio's resolver would hand the request
    // to its own thread and back.
    keep(*numeric);
  } else {
    asio::ip::tcp::resolver resolver(executor);
    auto [resolveError, results] =
        co_await resolver.async_resolve(host, port, asio::as_tuple(asio::use_awaitable));
    if (resolveError) co_return Error(resolveError);
    for (const auto& entry : results) keep(entry.endpoint());
  }
  if (endpoints.empty()) co_return Error::Message("no suitable address found");
  // Each socket is opened here rather than by the connect: Asio's range connect reports a
  // socket that could not be opened as "Operation canceled", so a process out of
  // descriptors would look like a cancelled dial instead of what it is.
  error_code connectError;
  for (const auto& endpoint : endpoints) {
    asio::ip::tcp::socket socket(executor);
    error_code openError;
    socket.open(endpoint.protocol(), openError);
    if (openError) co_return Error::Wrap("socket: ", Error(openError));
    std::tie(connectError) =
        co_await socket.async_connect(endpoint, asio::as_tuple(asio::use_awaitable));
    if (!connectError) co_return Adopt(std::move(socket));
  }
  co_return Error(connectError);
}

void TcpStream::initiateRead(asio::mutable_buffer buffer, IoHandler handler) {
  start(
      read_, [this, buffer](auto done) { socket_.async_read_some(buffer, std::move(done)); },
      std::move(handler));
}

IoResult TcpStream::ReadNow(asio::mutable_buffer buffer) {
  std::lock_guard lock(mu_);
  if (closed_) return IoResult{0, Error(make_error_code(errc::closed))};
  // The flag only makes synchronous calls return would_block instead of waiting; the
  // asynchronous operations work as before.
  error_code ec;
  socket_.non_blocking(true, ec);
  if (ec) return IoResult{0, Error(ec)};
  const std::size_t n = socket_.read_some(buffer, ec);
  return IoResult{n, Error(ec)};
}

void TcpStream::initiateWaitReadable(IoHandler handler) {
  start(
      read_,
      [this](auto done) {
        // The wait keeps the cancellation slot that deadlines and Close act through.
        const auto slot = asio::get_associated_cancellation_slot(done);
        socket_.async_wait(
            asio::ip::tcp::socket::wait_read,
            asio::bind_cancellation_slot(
                slot, [done = std::move(done)](error_code ec) mutable { std::move(done)(ec, 0); }));
      },
      std::move(handler));
}

void TcpStream::initiateWrite(asio::const_buffer buffer, IoHandler handler) {
  const asio::socket_base::message_flags flags = moreFollows_ ? moreFollowsFlag : 0;
  start(
      write_,
      [this, buffer, flags](auto done) { socket_.async_send(buffer, flags, std::move(done)); },
      std::move(handler));
}

asio::awaitable<Error> TcpStream::WriteGather(std::span<const asio::const_buffer> buffers) {
  // Asio hands at most this many buffers to one writev; more would only be copied around.
  constexpr std::size_t maxPerCall = 64;
  std::array<asio::const_buffer, maxPerCall> batch;
  std::size_t next = 0;      // first buffer not yet wholly sent
  std::size_t nextSent = 0;  // bytes of buffers[next] already sent
  for (;;) {
    std::size_t count = 0;
    for (std::size_t i = next; i < buffers.size() && count < maxPerCall; ++i) {
      asio::const_buffer piece = buffers[i] + (i == next ? nextSent : 0);
      if (piece.size() != 0) batch[count++] = piece;
    }
    if (count == 0) co_return Error();
    const std::span<const asio::const_buffer> pending(batch.data(), count);
    auto initiation = [this, pending](auto handler) {
      start(
          write_,
          [this, pending](auto done) { socket_.async_write_some(pending, std::move(done)); },
          bindNeverInline(std::move(handler)));
    };
    auto token = asio::as_tuple(asio::use_awaitable);
    auto [ec, n] = co_await asio::async_initiate<decltype(token), void(error_code, std::size_t)>(
        initiation, token);
    if (ec) co_return Error(ec);
    // Step past what this call sent: whole buffers, then part of the next.
    while (next < buffers.size() && n >= buffers[next].size() - nextSent) {
      n -= buffers[next].size() - nextSent;
      nextSent = 0;
      ++next;
    }
    nextSent += n;
  }
}

template <class StartOperation>
void TcpStream::start(Direction& dir, StartOperation&& operation, IoHandler handler) {
  std::unique_lock lock(mu_);
  if (closed_) {
    lock.unlock();
    complete(std::move(handler), make_error_code(errc::closed), 0);
    return;
  }
  dir.pending = true;
  dir.timedOut = false;
  const std::uint64_t generation = ++dir.generation;
  armTimerLocked(dir);

  // The caller's cancellation (a lost race in `op || timer`, a stopped task) is forwarded to
  // this direction's own signal, under the lock and only while this very operation is in
  // progress; a late signal finds another generation and does nothing.
  if (auto slot = asio::get_associated_cancellation_slot(handler); slot.is_connected()) {
    slot.assign(
        [weak = std::weak_ptr<TcpStream>(self()), &dir, generation](asio::cancellation_type type) {
          auto stream = weak.lock();
          if (!stream) return;
          std::lock_guard guard(stream->mu_);
          if (dir.pending && dir.generation == generation) dir.cancel.emit(type);
        });
  }

  operation(asio::bind_cancellation_slot(
      dir.cancel.slot(),
      [stream = self(), &dir, h = std::move(handler)](error_code ec, std::size_t n) mutable {
        {
          std::lock_guard guard(stream->mu_);
          dir.pending = false;
          stream->disarmTimerLocked(dir);
          if (ec && stream->closed_) {
            ec = make_error_code(errc::closed);
          } else if (ec == asio::error::operation_aborted && dir.timedOut) {
            ec = make_error_code(errc::timeout);
          }
        }
        complete(std::move(h), ec, n);
      }));
}

void TcpStream::disarmTimerLocked(Direction& dir) {
  // Cancelling takes the reactor's lock, so an operation without a deadline skips it.
  if (!dir.timerArmed) return;
  dir.timerArmed = false;
  dir.timer->cancel();
}

void TcpStream::armTimerLocked(Direction& dir) {
  if (!isActive(dir.deadline)) {
    disarmTimerLocked(dir);
    return;
  }
  if (!dir.timer) dir.timer = std::make_unique<asio::steady_timer>(executor_);
  dir.timerArmed = true;
  dir.timer->expires_at(dir.deadline);
  dir.timer->async_wait(
      [weak = std::weak_ptr<TcpStream>(self()), &dir, generation = dir.generation](error_code ec) {
        if (ec) return;
        auto stream = weak.lock();
        if (!stream) return;
        std::lock_guard guard(stream->mu_);
        // The deadline may have moved since this wait was armed; only a deadline that has really
        // passed for the operation still in progress counts.
        const bool expired =
            dir.deadline != Deadline{} && std::chrono::steady_clock::now() >= dir.deadline;
        if (dir.pending && dir.generation == generation && expired && !dir.timedOut) {
          dir.timedOut = true;
          dir.cancel.emit(asio::cancellation_type::terminal);
        }
      });
}

void TcpStream::setDeadline(Direction& dir, Deadline deadline) {
  std::lock_guard lock(mu_);
  dir.deadline = deadline;
  if (dir.pending && !closed_) armTimerLocked(dir);
}

void TcpStream::SetReadDeadline(Deadline deadline) {
  setDeadline(read_, deadline);
}
void TcpStream::SetWriteDeadline(Deadline deadline) {
  setDeadline(write_, deadline);
}

void TcpStream::Close() {
  std::lock_guard lock(mu_);
  if (closed_) return;
  closed_ = true;
  disarmTimerLocked(read_);
  disarmTimerLocked(write_);
  // Operations in progress end now (with errc::closed); the connection itself ends with a
  // lingering close, so that what was written to it still reaches the peer.
  error_code ignored;
  socket_.cancel(ignored);
  LingeringClose(std::move(socket_));
}

}  // namespace vex
