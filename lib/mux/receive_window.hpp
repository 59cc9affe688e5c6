// The receive side of a stream: the queue of pieces that arrived, the reader's position in
// the piece being read, the reports of consumed bytes to the peer and the sizing of the
// window from the round trip and the two measured rates.
#pragma once

#include "common/async/detail/pending_handler.hpp"
#include "common/buffer_pool.hpp"
#include "common/result.hpp"
#include "mux/buf_chain.hpp"
#include "mux/frame.hpp"
#include "mux/rates.hpp"
#include "mux/window.hpp"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/steady_timer.hpp>

#include <memory>
#include <mutex>
#include <optional>

namespace vex::mux {

// One received piece: its pooled buffer, its length, and whether more pieces of the same
// write follow.
struct listElement {
  Bytes Buf;
  std::uint16_t L = 0;
  bool Part = false;
};

// Pieces up to this length are copied into storage of their own size instead of each keeping
// a whole pooled buffer, so that a queue of small pieces occupies at most about twice the
// bytes it holds (plus its elements) rather than up to 4085 times as much.
inline constexpr std::uint16_t compactPieceLimit = segmentLimit / 2;

// What a queued piece of `l` bytes occupies: its storage, its element and its queue slot (a
// ring that doubles may hold two slots per piece, and keeps them while the stream lives).
constexpr std::size_t pieceFootprint(std::uint16_t l) noexcept {
  const std::size_t storage = l <= compactPieceLimit ? l : segmentLimit;
  return heapBlock(storage) + heapBlock(sizeof(listElement)) + 2 * sizeof(void*);
}

// From the process-wide list-element pool, and back to it cleared (the buffer returning to
// the content pool).
listElement* newListElement();
void releaseListElement(listElement* element);

// What a reader that found the queue empty parks until a push, the stop or its deadline:
// it is queued on its own executor with success, end of stream or "mux.queue: read time
// out". Nothing runs inside the call that wakes it.
using ReadWakeup = asio::any_completion_handler<void(error_code)>;

class receiveWindowQueue {
 public:
  ~receiveWindowQueue();

  void Push(listElement* element);
  listElement* TryPop();
  // An element if one is queued; otherwise nullptr after the queue was marked as waited
  // for, and the caller must Park before trying again.
  listElement* PopOrMarkWaiting();
  // Parks the one reader's wake-up (see ReadWakeup; bound with bindNeverInline). A push that
  // came between the mark and this call wakes it at once. A deadline's timer runs on
  // `executor` and acts only while `owner` (which holds the queue) lives.
  void Park(ReadWakeup wakeup, const asio::any_io_executor& executor, std::weak_ptr<void> owner);
  void Stop();
  std::uint32_t Len() const noexcept { return static_cast<std::uint32_t>(lengthWait.load() >> 32); }
  void SetTimeout(Clock::time_point t) noexcept { timeout.Set(t); }

 private:
  // With the lock held: queues the parked wake-up, if any, with `ec`.
  void wakeLocked(error_code ec);
  void armTimerLocked(const asio::any_io_executor& executor, std::weak_ptr<void> owner);

  std::atomic<std::uint64_t> lengthWait{0};
  // A small first ring: an idle stream's queue is empty, and a busy one's rings double.
  bufChain<listElement> chain{8};
  AtomicDeadline timeout;

  // The parking place: everything below is guarded by `parkMu`.
  std::mutex parkMu;
  std::optional<detail::PendingHandler<void(error_code)>> parked;
  // A wake-up given while the reader has not parked yet is kept, so pushing never waits for
  // the reader.
  bool woken = false;
  bool stopped = false;
  std::uint64_t parkings = 0;  // tells the timer of an earlier parking from the current one
  // Made for the first parking under a deadline; streams without deadlines never have one.
  std::unique_ptr<asio::steady_timer> timer;
};

class receiveWindow : public window {
 public:
  explicit receiveWindow(Mux& mux) : window(mux) {}
  ~receiveWindow();

  // A piece for stream `id` arrived (the session's reader). It is counted against the
  // session's memory budget until it has been read; a piece that the budget refuses is
  // dropped, the session being closed by then.
  Error Write(Bytes buf, std::uint16_t l, bool part, std::int32_t id);

  // The start and end of one read (the stream's reading thread). The time between a read's
  // end and the next one's start is the reader's own, which sizes the window; a read that
  // found nothing without waiting (ReadNow) stays begun, so the wait for readability after
  // it counts as part of the read, as a waiting read's wait does.
  void BeginRead() {
    if (reading) return;
    reading = true;
    bw.StartRead();
  }
  void EndRead(std::size_t count) {
    reading = false;
    bw.EndRead(count);
  }

  // Copies queued bytes into `p` starting at `total`, up to the end of the current write.
  // A result when the read is complete; nullopt when it must Park and continue. With
  // `park` false the queue is not marked as waited for: a read that would wait ends with
  // what it has, or with nullopt when that is nothing.
  std::optional<IoResult> readStep(asio::mutable_buffer p, std::size_t& total, std::int32_t id,
                                   bool park = true);
  // Whether a read would not wait: a piece is being read or queued, or the window is closed.
  // False after the queue was marked as waited for; the caller must Park and look again.
  bool Readable();
  // Whether the last read that gave bytes stopped inside one of the peer's writes.
  bool EndedMidWrite() const noexcept { return endedMidWrite; }
  void Park(ReadWakeup wakeup, std::weak_ptr<void> owner);

  void Stop();
  // Whether the peer's close (or the window's) has stopped the queue: once it is empty it
  // stays so.
  bool Stopped() const noexcept { return stopped.load(); }
  void CloseWindow();
  void SetTimeout(Clock::time_point t) noexcept { bufQueue.SetTimeout(t); }
  std::uint32_t QueuedBytes() const noexcept { return bufQueue.Len(); }

  void calcSize();
  void sendStatus(std::int32_t id, std::uint16_t l);

 private:
  void report(std::int32_t id, std::uint32_t size, std::uint32_t count);
  // Gives back the memory of a piece that leaves the queue's care.
  void released(const listElement& element);
  // Releases every queued piece.
  void drain();

  receiveWindowQueue bufQueue;
  listElement* element = nullptr;  // the piece being read; `off` is the position in it
  std::int8_t count = 0;
  // The largest size this window has had, and so the most that the peer may have in flight
  // (the session's reader's own).
  std::uint32_t largestSize = initialWindow;
  writeBandwidth bw;
  bool reading = false;  // between BeginRead and EndRead
  bool endedMidWrite = false;
  std::atomic<bool> stopped{false};
};

}  // namespace vex::mux
