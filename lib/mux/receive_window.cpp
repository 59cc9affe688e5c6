// The receive window and its queue.
#include "mux/receive_window.hpp"

#include "common/plain_log.hpp"
#include "mux/frame.hpp"
#include "mux/mux.hpp"
#include "mux/object_pool.hpp"
#include "mux/stream_errors.hpp"

#include <algorithm>
#include <cstring>
#include <thread>

namespace vex::mux {
namespace {

// Never destroyed, like the other process-wide pools: tasks may still run at exit.
ObjectPool<listElement, 16384>& listElementPool() {
  static auto* pool = new ObjectPool<listElement, 16384>;
  return *pool;
}

constexpr std::uint64_t bytesUnit = std::uint64_t{1} << 32;

}  // namespace

listElement* newListElement() {
  return listElementPool().Get();
}

void releaseListElement(listElement* element) {
  if (element == nullptr) return;
  if (!element->Buf.empty()) contentBufferPool().Put(std::move(element->Buf));
  element->Buf = Bytes();
  element->L = 0;
  element->Part = false;
  listElementPool().Put(element);
}

receiveWindowQueue::~receiveWindowQueue() {
  while (auto* e = chain.popTail()) releaseListElement(e);
}

void receiveWindowQueue::Push(listElement* element) {
  std::uint64_t old = lengthWait.load();
  while (!lengthWait.compare_exchange_weak(old, ((old >> 32) + element->L) << 32)) {
  }
  chain.pushHead(element);
  if ((old & 1) != 0) {
    std::lock_guard lock(parkMu);
    if (parked) {
      wakeLocked({});
    } else {
      woken = true;
    }
  }
}

listElement* receiveWindowQueue::TryPop() {
  listElement* e = chain.popTail();
  if (e != nullptr) lengthWait.fetch_sub(std::uint64_t{e->L} * bytesUnit);
  return e;
}

listElement* receiveWindowQueue::PopOrMarkWaiting() {
  for (;;) {
    std::uint64_t word = lengthWait.load();
    if ((word >> 32) > 0) {
      // The bytes are counted just before the element is chained: its pusher is running.
      while (lengthWait.load() >> 32 > 0) {
        if (auto* e = TryPop()) return e;
        std::this_thread::yield();
      }
      continue;
    }
    if (lengthWait.compare_exchange_strong(word, 1)) return nullptr;
  }
}

void receiveWindowQueue::Park(ReadWakeup wakeup, const asio::any_io_executor& executor,
                              std::weak_ptr<void> owner) {
  std::lock_guard lock(parkMu);
  parked.emplace(std::move(wakeup));
  ++parkings;
  // A push since the mark comes before the stop: its piece is read before the end.
  if (woken) {
    woken = false;
    wakeLocked({});
  } else if (stopped) {
    wakeLocked(eofCode());
  } else {
    armTimerLocked(executor, std::move(owner));
  }
}

void receiveWindowQueue::armTimerLocked(const asio::any_io_executor& executor,
                                        std::weak_ptr<void> owner) {
  const auto left = timeout.Left();
  if (left <= Clock::duration::zero()) return;
  if (!timer) timer = std::make_unique<asio::steady_timer>(executor);
  timer->expires_after(left);
  timer->async_wait([this, owner = std::move(owner), parking = parkings](error_code ec) {
    if (ec) return;
    const auto alive = owner.lock();
    if (!alive) return;
    std::lock_guard lock(parkMu);
    if (parked && parkings == parking) wakeLocked(make_error_code(stream_errc::read_timeout));
  });
}

void receiveWindowQueue::wakeLocked(error_code ec) {
  if (!parked) return;
  if (timer) timer->cancel();
  auto wakeup = std::move(*parked);
  parked.reset();
  std::move(wakeup).Post(ec);
}

void receiveWindowQueue::Stop() {
  std::lock_guard lock(parkMu);
  stopped = true;
  wakeLocked(eofCode());
}

receiveWindow::~receiveWindow() {
  // A piece still being read keeps its storage until here.
  if (element != nullptr && !element->Buf.empty()) released(*element);
  releaseListElement(element);
  drain();
}

void receiveWindow::report(std::int32_t id, std::uint32_t size, std::uint32_t consumed) {
  mux.sendInfo(flagWindow, id, windowValue(size, consumed));
}

Error receiveWindow::Write(Bytes buf, std::uint16_t l, bool part, std::int32_t id) {
  if (Closed()) {
    contentBufferPool().Put(std::move(buf));
    return Error::Message("conn.receiveWindow: write on closed window");
  }
  if (l > buf.size()) {
    contentBufferPool().Put(std::move(buf));
    return Error::Message("listElement: buf length not match");
  }
  // An empty piece carries nothing for the reader: it is consumed here, never queued (the
  // reader would never take it, since it only looks while bytes are queued).
  if (l == 0) {
    contentBufferPool().Put(std::move(buf));
    return Error();
  }
  // The peer may have in flight what it has not heard us report consumed: the bytes queued,
  // those read since the last report and this piece, within the largest window it was given.
  const WindowWord seen = Load();
  if (std::uint64_t{bufQueue.Len()} + seen.count + l > largestSize) {
    contentBufferPool().Put(std::move(buf));
    return Error(make_error_code(stream_errc::beyond_window));
  }
  if (!mux.Charge(pieceFootprint(l), "received pieces")) {
    contentBufferPool().Put(std::move(buf));
    return Error();  // the session is closing, and this stream with it
  }
  listElement* e = newListElement();
  if (l <= compactPieceLimit) {
    e->Buf.assign(buf.begin(), buf.begin() + l);
    contentBufferPool().Put(std::move(buf));
  } else {
    e->Buf = std::move(buf);
  }
  e->L = l;
  e->Part = part;
  calcSize();
  std::uint64_t word = maxSizeDone.load();
  // The report to send, if any: (size, consumed) as the word held them.
  bool reporting = false;
  WindowWord reported;
  for (;;) {
    const WindowWord w = WindowWord::Unpack(word);
    const std::int64_t rest = std::int64_t{w.size} - std::int64_t{bufQueue.Len()} - std::int64_t{l};
    if (w.wait) break;  // reports stay held back until the reader frees room
    reporting = rest > 0;
    WindowWord next = w;
    if (reporting) {
      next = {w.size, 0, false};
      reported = w;
    } else {
      next.wait = true;
    }
    if (maxSizeDone.compare_exchange_weak(word, next.Pack())) break;
    reporting = false;
  }
  bufQueue.Push(e);
  // A close that drained the queue just before this push would leave the piece behind.
  if (Closed()) drain();
  if (reporting) report(id, reported.size, reported.count);
  return Error();
}

std::optional<IoResult> receiveWindow::readStep(asio::mutable_buffer p, std::size_t& total,
                                                std::int32_t id, bool park) {
  auto* out = static_cast<std::uint8_t*>(p.data());
  // Whether the last piece copied by this call belongs to a write that goes on after it.
  bool inWrite = false;
  const auto ended = [&](bool midWrite) {
    endedMidWrite = midWrite;
    return IoResult{total, Error()};
  };
  for (;;) {
    if (element == nullptr || off == element->L) {
      releaseListElement(element);
      element = nullptr;
      if (Closed()) {
        if (total > 0) return ended(false);
        return IoResult{0, Error(eofCode())};
      }
      element = park ? bufQueue.PopOrMarkWaiting() : bufQueue.TryPop();
      if (element == nullptr) {
        if (!park && total > 0) return ended(inWrite);
        return std::nullopt;
      }
      off = 0;
    }
    const std::size_t n = std::min<std::size_t>(element->L - off, p.size() - total);
    std::memcpy(out + total, element->Buf.data() + off, n);
    off += static_cast<std::uint32_t>(n);
    total += n;
    const bool part = element->Part;
    if (off == element->L) {
      released(*element);
      contentBufferPool().Put(std::move(element->Buf));
      element->Buf = Bytes();
      sendStatus(id, element->L);
    }
    inWrite = part || off < element->L;
    if (total == p.size() || !part) return ended(inWrite);
  }
}

bool receiveWindow::Readable() {
  if (element != nullptr && off < element->L) return true;
  releaseListElement(element);
  element = nullptr;
  if (Closed()) return true;
  element = bufQueue.PopOrMarkWaiting();
  off = 0;
  return element != nullptr;
}

void receiveWindow::Park(ReadWakeup wakeup, std::weak_ptr<void> owner) {
  bufQueue.Park(std::move(wakeup), mux.Executor(), std::move(owner));
}

void receiveWindow::Stop() {
  if (!stopped.exchange(true)) bufQueue.Stop();
}

void receiveWindow::CloseWindow() {
  markClosed();
  Stop();
  drain();
}

void receiveWindow::drain() {
  while (auto* e = bufQueue.TryPop()) {
    released(*e);
    releaseListElement(e);
  }
}

void receiveWindow::released(const listElement& e) {
  mux.Release(pieceFootprint(e.L));
}

void receiveWindow::sendStatus(std::int32_t id, std::uint16_t l) {
  std::uint64_t word = maxSizeDone.load();
  for (;;) {
    const WindowWord w = WindowWord::Unpack(word);
    const std::uint32_t newCount = (w.count + l) & mask31;
    WindowWord next = w;
    // The report to send, if any: (size, consumed).
    bool reporting = true;
    WindowWord reported{w.size, newCount, false};
    if (newCount < w.count) {
      next.count = l;
      reported.count = w.count;
    } else {
      const std::int64_t room =
          std::max<std::int64_t>(0, std::int64_t{w.size} - std::int64_t{bufQueue.Len()});
      if ((w.wait && room > 0) || newCount >= w.size / 2 || room == w.size) {
        next = {w.size, 0, false};
      } else {
        next.count = newCount;
        reporting = false;
      }
    }
    if (maxSizeDone.compare_exchange_weak(word, next.Pack())) {
      if (reporting) report(id, reported.size, reported.count);
      return;
    }
    std::this_thread::yield();
  }
}

void receiveWindow::calcSize() {
  const bool act = count == 0;
  if (act) {
    count = -10;
    double read = mux.ArrivalRate();
    double write = bw.Get();
    const double lat = mux.Latency();
    std::uint32_t n = 0;
    if (read > 0 && write > 0) {
      if (write > read) {
        bw.RaiseRatio();
        write = read;
      }
      n = static_cast<std::uint32_t>((read + write) * lat);
    }
    n = std::max(n, initialWindow);
    n = std::max(n, static_cast<std::uint32_t>(12255000 * lat));
    std::uint64_t word = maxSizeDone.load();
    for (;;) {
      const WindowWord w = WindowWord::Unpack(word);
      const double free =
          std::max<std::int64_t>(0, std::int64_t{w.size} - std::int64_t{bufQueue.Len()}) /
          static_cast<double>(w.size);
      if (free > 0.8) n = static_cast<std::uint32_t>(n * 1.5625 * free * free);
      n = std::max(n, w.size / 2);
      if (n > 2 * w.size) n = w.size == initialWindow ? std::min(n, 735300u) : 2 * w.size;
      if (read > 0 && write > 0) {
        const auto limit = static_cast<std::uint32_t>(windowBudget * write / (read + write));
        if (n > limit) {
          plainlog::Println("window too large, calculated:", n, "limit:", limit, write, read);
          n = limit;
        }
      }
      WindowWord next = w;
      next.size = n;
      if (maxSizeDone.compare_exchange_weak(word, next.Pack())) break;
    }
    largestSize = std::max(largestSize, n & mask31);
  }
  ++count;
}

}  // namespace vex::mux
