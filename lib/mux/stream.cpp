// The multiplexer stream. Reads and writes complete without a task of their own while the
// queue has pieces and the window has room. A read that must wait for a piece parks a
// wake-up in the queue (no task: an idle stream's waiting read costs that wake-up only);
// a write that must wait for room continues on a task.
#include "mux/stream.hpp"

#include "common/engine.hpp"
#include "mux/frame.hpp"
#include "mux/mux.hpp"
#include "mux/stream_errors.hpp"

#include <boost/asio/bind_executor.hpp>

namespace vex::mux {

std::shared_ptr<conn> conn::NewConn(std::int32_t id, std::shared_ptr<Mux> mux) {
  return std::make_shared<conn>(Private{}, id, std::move(mux));
}

conn::conn(Private, std::int32_t id, std::shared_ptr<Mux> mux)
    : connId(id), mux_(std::move(mux)), receiveWin(*mux_), sendWin(*mux_) {}

Stream::executor_type conn::get_executor() {
  return mux_->Executor();
}

NetAddr conn::LocalAddr() const {
  return mux_->Transport().LocalAddr();
}
NetAddr conn::RemoteAddr() const {
  return mux_->Transport().RemoteAddr();
}

void conn::Close() {
  std::call_once(once, [this] { closeProcess(); });
}

void conn::closeProcess() {
  isClose.store(true);
  mux_->DeleteConn(connId, this);
  if (!mux_->IsClose()) mux_->sendInfo(flagClose, connId, NoValue{});
  sendWin.CloseWindow();
  receiveWin.CloseWindow();
}

void conn::initiateRead(asio::mutable_buffer buffer, IoHandler handler) {
  if (isClose.load()) {
    complete(std::move(handler), stream_errc::closed, 0);
    return;
  }
  // The stream interface hands over the first non-empty buffer of a sequence, so a missing
  // buffer and an empty one look the same here: both read nothing.
  if (buffer.size() == 0) {
    complete(std::move(handler), {}, 0);
    return;
  }
  if (receiveWin.Closed()) {
    complete(std::move(handler), eofCode(), 0);
    return;
  }
  receiveWin.BeginRead();
  finishRead(buffer, 0, std::move(handler));
}

void conn::finishRead(asio::mutable_buffer buffer, std::size_t total, IoHandler handler) {
  if (auto done = receiveWin.readStep(buffer, total, connId)) {
    receiveWin.EndRead(done->n);
    complete(std::move(handler), done->err.code(), done->n);
    return;
  }
  parkReader([self = self(), buffer, total, handler = std::move(handler)](error_code ec) mutable {
    if (ec) {
      // A failed wait ends the receive side for good.
      self->receiveWin.CloseWindow();
      self->receiveWin.EndRead(total);
      complete(std::move(handler), ec, total);
      return;
    }
    self->finishRead(buffer, total, std::move(handler));
  });
}

IoResult conn::ReadNow(asio::mutable_buffer buffer) {
  if (isClose.load()) return IoResult{0, Error(make_error_code(stream_errc::closed))};
  if (buffer.size() == 0) return IoResult{};
  if (receiveWin.Closed()) return IoResult{0, Error(eofCode())};
  receiveWin.BeginRead();
  std::size_t total = 0;
  auto done = receiveWin.readStep(buffer, total, connId, /*park=*/false);
  // Nothing is queued: after the peer's close, that is the end.
  if (!done && receiveWin.Stopped()) done = IoResult{0, Error(eofCode())};
  if (!done) return IoResult{0, Error(asio::error::would_block)};  // the read stays begun
  receiveWin.EndRead(done->n);
  return *done;
}

bool conn::CanWaitReadable() const noexcept {
  return true;
}

void conn::initiateWaitReadable(IoHandler handler) {
  if (isClose.load()) {
    complete(std::move(handler), stream_errc::closed, 0);
    return;
  }
  if (receiveWin.Readable()) {
    complete(std::move(handler), {}, 0);
    return;
  }
  parkReader([self = self(), handler = std::move(handler)](error_code ec) mutable {
    if (!ec) {
      self->initiateWaitReadable(std::move(handler));  // looks again: the wake-up may be stale
      return;
    }
    // The end of the stream is for the read that follows to report.
    complete(std::move(handler), ec == eofCode() ? error_code() : ec, 0);
  });
}

template <class Continue>
void conn::parkReader(Continue next) {
  receiveWin.Park(bindNeverInline(asio::bind_executor(mux_->Executor(), std::move(next))),
                  weak_from_this());
}

void conn::initiateWrite(asio::const_buffer buffer, IoHandler handler) {
  initiateWriteAll(buffer, std::move(handler));
}

void conn::initiateWriteAll(asio::const_buffer buffer, IoHandler handler) {
  if (isClose.load()) {
    complete(std::move(handler), stream_errc::closed, 0);
    return;
  }
  if (closingFlag.load()) {
    complete(std::move(handler), stream_errc::peer_closed, 0);
    return;
  }
  if (buffer.size() == 0) {
    complete(std::move(handler), {}, 0);
    return;
  }
  sendWin.Begin(buffer);
  finishWrite(0, std::move(handler));
}

void conn::finishWrite(std::size_t total, IoHandler handler) {
  if (auto done = sendWin.writeStep(connId, total)) {
    complete(std::move(handler), done->err.code(), done->n);
    return;
  }
  auto wait = [self = self(), total,
               handler = std::move(handler)]() mutable -> asio::awaitable<void> {
    if (auto err = co_await self->sendWin.waitForRoom()) {
      complete(std::move(handler), err.code(), total);
      co_return;
    }
    self->finishWrite(total, std::move(handler));
  };
  spawnOn(mux_->Executor(), std::move(wait));
}

}  // namespace vex::mux
