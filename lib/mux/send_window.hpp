// The send side of a stream: cuts each write into pieces of at most segmentLimit bytes and
// never lets more bytes be in flight than the peer's receive window admits.
#pragma once

#include "common/async/notifier.hpp"
#include "common/result.hpp"
#include "mux/rates.hpp"
#include "mux/window.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>

#include <optional>
#include <span>

namespace vex::mux {

// The next piece of the write in progress, or the end of it (an empty piece).
struct Piece {
  std::span<const std::uint8_t> bytes;
  bool more = false;  // bytes of the write remain after this piece
};

class sendWindow : public window {
 public:
  explicit sendWindow(Mux& mux) : window(mux) {}

  // Makes `p` the write in progress.
  void Begin(asio::const_buffer p);

  // Queues pieces of the write in progress while the window and the session's write queue
  // have room, adding them to `total`. A result when the write is finished or failed;
  // nullopt when the caller must waitForRoom and continue.
  std::optional<IoResult> writeStep(std::int32_t id, std::size_t& total);

  // Waits for what the last writeStep lacked: room in the window (the wait flag is set) or
  // in the session's write queue.
  asio::awaitable<Error> waitForRoom();

  // The next piece, or nullopt when the window has no room (the wait flag is then set).
  Result<std::optional<Piece>> WriteTo();

  asio::awaitable<Error> waitReceiveWindow();

  // A window report from the peer (the session's reader).
  void SetSize(std::uint64_t value);

  void CloseWindow();
  void SetTimeout(Clock::time_point t) noexcept { timeout.Set(t); }

 private:
  void sent(std::uint32_t k);

  std::span<const std::uint8_t> buf;
  // The last writeStep stopped for the session's write queue (the writing thread's own).
  bool queueFull = false;
  // A wake-up for a writer that set the wait flag. It never waits: one given after the
  // writer gave up (its deadline passed) is kept, and the next wait only looks once more.
  Notifier setSizeCh{1};
  AtomicDeadline timeout;
};

}  // namespace vex::mux
