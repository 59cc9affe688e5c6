// A multiplexer stream (`conn`): one ordered byte stream inside a session, offered as an
// ordinary Stream. One read never joins the bytes of two writes of the peer; one write
// leaves as pieces of at most segmentLimit bytes under the peer's receive window.
//
// A stream serves one reading and one writing caller at a time.
#pragma once

#include "common/async/one_shot_event.hpp"
#include "conn/stream.hpp"
#include "mux/receive_window.hpp"
#include "mux/send_window.hpp"

#include <atomic>
#include <memory>
#include <mutex>

namespace vex::mux {

class Mux;

class conn final : public Stream {
  struct Private {};

 public:
  // A stream for `id` with both windows at initialWindow.
  static std::shared_ptr<conn> NewConn(std::int32_t id, std::shared_ptr<Mux> mux);
  conn(Private, std::int32_t id, std::shared_ptr<Mux> mux);

  executor_type get_executor() override;
  // Runs closeProcess once.
  void Close() override;
  NetAddr LocalAddr() const override;
  NetAddr RemoteAddr() const override;
  // A deadline applies to the waits that begin after it is set.
  void SetReadDeadline(Deadline deadline) override { receiveWin.SetTimeout(deadline); }
  void SetWriteDeadline(Deadline deadline) override { sendWin.SetTimeout(deadline); }
  // Readable once a piece or the end has arrived; read deadlines apply to the wait.
  bool CanWaitReadable() const noexcept override;
  // The queued bytes up to the end of a write, or of what has come of it so far.
  IoResult ReadNow(asio::mutable_buffer buffer) override;
  bool LastReadEndedMidWrite() const noexcept override { return receiveWin.EndedMidWrite(); }

  // The session's side.
  void closeProcess();
  std::int32_t Id() const noexcept { return connId; }
  receiveWindow& Receiving() noexcept { return receiveWin; }
  sendWindow& Sending() noexcept { return sendWin; }

  OneShotEvent connStatusOkCh;
  OneShotEvent connStatusFailCh;
  std::atomic<bool> isClose{false};
  std::atomic<bool> closingFlag{false};

 protected:
  void initiateRead(asio::mutable_buffer buffer, IoHandler handler) override;
  void initiateWrite(asio::const_buffer buffer, IoHandler handler) override;
  void initiateWriteAll(asio::const_buffer buffer, IoHandler handler) override;
  void initiateWaitReadable(IoHandler handler) override;

 private:
  std::shared_ptr<conn> self() { return std::static_pointer_cast<conn>(shared_from_this()); }
  void finishRead(asio::mutable_buffer buffer, std::size_t total, IoHandler handler);
  // Parks `next` until a piece, the stream's end or the read deadline (see ReadWakeup).
  template <class Continue>
  void parkReader(Continue next);
  void finishWrite(std::size_t total, IoHandler handler);

  const std::int32_t connId;
  std::shared_ptr<Mux> mux_;
  receiveWindow receiveWin;
  sendWindow sendWin;
  std::once_flag once;
};

}  // namespace vex::mux
