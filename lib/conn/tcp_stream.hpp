// A TCP connection as a Stream: thread-safe Close, per-direction deadlines, and per-operation
// cancellation, so that a read can be raced against a timer or a stop signal.
#pragma once

#include "conn/stream.hpp"
#include "conn/tcp_keepalive.hpp"

#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <memory>
#include <mutex>
#include <string_view>

namespace vex {

class TcpStream final : public Stream {
  struct Private {};

 public:
  // Takes over a connected socket (TCP_NODELAY is turned on: the control protocol writes
  // small items that must not wait for more data).
  static std::shared_ptr<TcpStream> Adopt(asio::ip::tcp::socket socket);

  // Which addresses of a resolved name may be dialled.
  enum class Family { any, v4, v6 };

  // Resolves `host` and connects to the first of its addresses of `family` that answers.
  static asio::awaitable<Result<std::shared_ptr<TcpStream>>> Dial(asio::any_io_executor executor,
                                                                  std::string host,
                                                                  std::string port,
                                                                  Family family = Family::any);

  TcpStream(Private, asio::ip::tcp::socket socket);

  // Makes a silently dead path fail the connection within the given bounds.
  Error SetKeepAlive(const TcpKeepAlive& options);

  executor_type get_executor() override { return executor_; }
  void Close() override;
  NetAddr LocalAddr() const override { return local_; }
  NetAddr RemoteAddr() const override { return remote_; }
  void SetReadDeadline(Deadline deadline) override;
  void SetWriteDeadline(Deadline deadline) override;

  // As many of the buffers as one system call takes (writev) per write, until all are sent.
  asio::awaitable<Error> WriteGather(std::span<const asio::const_buffer> buffers) override;

  // Readability is the socket's (read deadlines and cancellation apply as to a read).
  bool CanWaitReadable() const noexcept override { return true; }
  IoResult ReadNow(asio::mutable_buffer buffer) override;
  // A held-back packet goes out with the next write that is not followed by more, at the
  // close, or after the kernel's limit of about 200 ms, whichever comes first.
  void SetMoreFollows(bool more) noexcept override { moreFollows_ = more; }

 protected:
  void initiateRead(asio::mutable_buffer buffer, IoHandler handler) override;
  void initiateWrite(asio::const_buffer buffer, IoHandler handler) override;
  void initiateWaitReadable(IoHandler handler) override;

 private:
  // The state of one direction: at most one operation is in progress per direction.
  struct Direction {
    // Made when a deadline first applies: most connections never have one.
    std::unique_ptr<asio::steady_timer> timer;
    asio::cancellation_signal cancel;  // cancels the socket operation in progress
    Deadline deadline{};
    std::uint64_t generation = 0;  // tells a stale timer or cancellation from the current one
    bool pending = false;
    bool timedOut = false;
    bool timerArmed = false;  // a deadline wait was started and not cancelled since
  };

  template <class StartOperation>
  void start(Direction& dir, StartOperation&& operation, IoHandler handler);
  void armTimerLocked(Direction& dir);
  void disarmTimerLocked(Direction& dir);
  void setDeadline(Direction& dir, Deadline deadline);
  std::shared_ptr<TcpStream> self() {
    return std::static_pointer_cast<TcpStream>(shared_from_this());
  }

  asio::any_io_executor executor_;
  mutable std::mutex mu_;  // guards the socket, both directions and closed_
  asio::ip::tcp::socket socket_;
  Direction read_;
  Direction write_;
  bool closed_ = false;
  bool moreFollows_ = false;  // the writing side's own
  NetAddr local_;
  NetAddr remote_;
};

}  // namespace vex
