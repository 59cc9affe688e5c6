// An in-memory stream pair for unit tests: what one end writes, the other reads. Each end
// records its write calls one by one, so a test can tell whether an item went out in one
// write. Deadlines are not modelled (tests that need them use real TCP streams). A pair made
// with `waitsReadable` lets its reader wait for readability as TCP and multiplexer streams
// do; otherwise that wait completes at once, as for TLS and Snappy streams.
#pragma once

#include "common/buffer_pool.hpp"
#include "conn/stream.hpp"

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace vex::test {

class PipeStream final : public Stream {
  struct Private {};
  struct Channel;

 public:
  static std::pair<std::shared_ptr<PipeStream>, std::shared_ptr<PipeStream>> Pair(
      asio::any_io_executor executor, bool waitsReadable = false);

  PipeStream(Private, asio::any_io_executor executor, std::shared_ptr<Channel> inbound,
             std::shared_ptr<Channel> outbound, bool waitsReadable);

  // The bytes of every write call made on this end, in order.
  std::vector<Bytes> writes() const;

  // Ends this end's outgoing direction: the peer reads what is buffered, then end of
  // stream.
  void CloseWrite();

  executor_type get_executor() override { return executor_; }
  void Close() override;
  NetAddr LocalAddr() const override { return {}; }
  NetAddr RemoteAddr() const override { return {}; }
  void SetReadDeadline(Deadline) override {}
  void SetWriteDeadline(Deadline) override {}
  bool CanWaitReadable() const noexcept override { return waitsReadable_; }
  IoResult ReadNow(asio::mutable_buffer buffer) override;

 protected:
  void initiateRead(asio::mutable_buffer buffer, IoHandler handler) override;
  void initiateWrite(asio::const_buffer buffer, IoHandler handler) override;
  void initiateWriteAll(asio::const_buffer buffer, IoHandler handler) override;
  void initiateWaitReadable(IoHandler handler) override;

 private:
  void write(asio::const_buffer buffer, IoHandler handler);

  asio::any_io_executor executor_;
  std::shared_ptr<Channel> inbound_;
  std::shared_ptr<Channel> outbound_;
  mutable std::mutex mu_;
  std::vector<Bytes> writes_;
  bool closed_ = false;
  const bool waitsReadable_;
};

}  // namespace vex::test
