// The send window.
#include "mux/send_window.hpp"

#include "common/plain_log.hpp"
#include "mux/frame.hpp"
#include "mux/mux.hpp"
#include "mux/stream_errors.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <thread>

namespace vex::mux {

// Splits one write at a time into frames and charges them to a window kept in one atomic word,
// which the writer and the peer's reports both change by compare-and-swap. Begin sets the span,
// which does not own its bytes, so they must stay valid until the write ends. writeStep queues
// pieces until the write ends, fails or lacks room; on nullopt the caller awaits waitForRoom and
// calls writeStep again with the same total. SetSize takes consumed bytes off the count and wakes
// a waiting writer.
void sendWindow::Begin(asio::const_buffer p) {
  buf = {static_cast<const std::uint8_t*>(p.data()), p.size()};
  off = 0;
}

std::optional<IoResult> sendWindow::writeStep(std::int32_t id, std::size_t& total) {
  for (;;) {
    // Our own data waits for the connection instead of piling up in the write queue. A
    // closed window fails in WriteTo instead: after the session's close nothing drains.
    queueFull = !Closed() && mux.WriteQueueFull();
    if (queueFull) return std::nullopt;
    auto next = WriteTo();
    if (!next) return IoResult{total, next.error()};
    if (!next.value()) return std::nullopt;
    const Piece piece = *next.value();
    if (piece.bytes.empty()) return IoResult{total, Error()};
    mux.sendInfo(piece.more ? flagDataPart : flagData, id, piece.bytes);
    total += piece.bytes.size();
  }
}

Result<std::optional<Piece>> sendWindow::WriteTo() {
  if (Closed()) return Error(make_error_code(stream_errc::window_closed));
  if (off >= buf.size()) return std::optional<Piece>(Piece{});
  std::uint64_t word = maxSizeDone.load();
  for (;;) {
    WindowWord w = WindowWord::Unpack(word);
    // A report can shrink the size below the count, where plain unsigned subtraction would wrap:
    // size 1000 with count 1200 gives 0.
    const std::uint32_t room = w.size > w.count ? w.size - w.count : 0;
    if (room == 0) {
      w.wait = true;
      // The flag goes in only if the word still shows no room. A report landing in between fails
      // the exchange, which reloads the word for another look, so the writer does not sleep past
      // it.
      if (!maxSizeDone.compare_exchange_weak(word, w.Pack())) continue;
      return std::optional<Piece>();
    }
    // With 5000 bytes left and room for 3000, the piece is at most 3000 and is marked as having
    // more to follow.
    const std::size_t piece =
        std::min<std::size_t>({buf.size() - off, segmentLimit, std::size_t{room}});
    const auto bytes = buf.subspan(off, piece);
    off += static_cast<std::uint32_t>(piece);
    sent(static_cast<std::uint32_t>(piece));
    return std::optional<Piece>(Piece{bytes, off < buf.size()});
  }
}

void sendWindow::sent(std::uint32_t k) {
  std::uint64_t word = maxSizeDone.load();
  for (;;) {
    WindowWord w = WindowWord::Unpack(word);
    const std::uint32_t sum = (w.count + k) & mask31;
    // The masked sum drops below the count only on a wrap: 0x7FFFFFFF plus 1 becomes 0.
    if (sum < w.count) {
      // The count would wrap: wait for the peer's reports to bring it down.
      std::this_thread::yield();
      word = maxSizeDone.load();
      continue;
    }
    w.count = sum;
    if (maxSizeDone.compare_exchange_weak(word, w.Pack())) return;
  }
}

asio::awaitable<Error> sendWindow::waitForRoom() {
  if (queueFull) {
    co_await mux.waitWriteQueue();
    co_return Error();  // a closed window shows in the next step
  }
  co_return co_await waitReceiveWindow();
}

asio::awaitable<Error> sendWindow::waitReceiveWindow() {
  using asio::experimental::awaitable_operators::operator||;
  auto token = asio::as_tuple(asio::use_awaitable);
  const Error closed(make_error_code(stream_errc::window_closed));
  const auto left = timeout.Left();
  if (left > Clock::duration::zero()) {
    asio::steady_timer timer(co_await asio::this_coro::executor, left);
    // Errors arrive as values here, so whichever wait completes first ends the whole wait, even
    // one that completes with an error.
    auto woken = co_await (setSizeCh.async_wait(token) || closeOpCh.async_wait(token) ||
                           timer.async_wait(token));
    if (woken.index() == 2) co_return Error(make_error_code(stream_errc::write_timeout));
    if (woken.index() == 1 || std::get<0>(std::get<0>(woken))) co_return closed;
    co_return Error();
  }
  auto woken = co_await (setSizeCh.async_wait(token) || closeOpCh.async_wait(token));
  if (woken.index() == 1 || std::get<0>(std::get<0>(woken))) co_return closed;
  co_return Error();
}

void sendWindow::SetSize(std::uint64_t value) {
  if (Closed()) {
    setSizeCh.Shut();
    return;
  }
  // A larger window than the cap would only let a peer that does not read make us queue
  // more for it.
  const std::uint32_t reportedSize = static_cast<std::uint32_t>(value >> 32) & mask31;
  const std::uint32_t newSize = std::min(reportedSize, mux.SendWindowCap());
  const std::uint32_t consumed = static_cast<std::uint32_t>(value) & mask31;
  std::uint64_t word = maxSizeDone.load();
  WindowWord w;
  WindowWord next;
  for (;;) {
    w = WindowWord::Unpack(word);
    // A report of more bytes than are counted is dropped whole, since the subtraction below would
    // wrap.
    if (w.count < consumed) {
      plainlog::Println("window read > send: max size:", reportedSize, "read:", consumed, "send",
                        w.count);
      return;
    }
    if (consumed == 0 && w.size == newSize) return;
    next.size = newSize;
    next.count = w.count - consumed;
    // Signed, as the count may exceed the size. With size 1000 and count 1500, a report of 200
    // leaves room -300 and keeps the flag; one of 800 leaves 300 and clears it.
    const std::int64_t room = std::int64_t{newSize} - std::int64_t{next.count};
    next.wait = w.wait && room <= 0;
    if (maxSizeDone.compare_exchange_weak(word, next.Pack())) break;
  }
  // Here w is the word that the winning exchange replaced, so only the report that cleared the
  // flag wakes the writer.
  if (w.wait && !next.wait) {
    if (Closed()) {
      setSizeCh.Shut();
    } else {
      setSizeCh.Notify();
    }
  }
}

void sendWindow::CloseWindow() {
  if (markClosed()) setSizeCh.Shut();
}

}  // namespace vex::mux
