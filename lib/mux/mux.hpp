// The multiplexer session (`Mux`): many streams over one connection. It owns the
// connection's only reader and only writer, the stream table, the open handshake, the
// keep-alive that measures the round trip, the arrival-rate measure and the teardown.
//
// Tasks: the reader, the writer, the accept task, the ping sender and the pong receiver,
// each holding the session until it ends; all of them end after Close.
#pragma once

#include "common/async/handover.hpp"
#include "common/async/one_shot_event.hpp"
#include "common/result.hpp"
#include "conn/listener.hpp"
#include "conn/stream.hpp"
#include "mux/conn_map.hpp"
#include "mux/conn_queue.hpp"
#include "mux/frame.hpp"
#include "mux/memory_budget.hpp"
#include "mux/priority_queue.hpp"
#include "mux/rates.hpp"
#include "mux/stream.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace vex::mux {

// A pong's content on its way from the reader to the pong receiver.
struct PongPayload {
  Bytes buf;  // the pooled content buffer
  std::uint16_t length = 0;
};

struct MuxOptions {
  std::chrono::steady_clock::duration pingInterval = std::chrono::seconds(5);
  // How long NewConn waits for the peer's answer.
  std::chrono::steady_clock::duration openTimeout = std::chrono::seconds(120);
  // The deadline given to the connection when the session closes.
  std::chrono::steady_clock::duration closeDeadline = std::chrono::seconds(5);
  // The most memory, in bytes, that the peer can make the session hold: received pieces
  // waiting for their readers and frames waiting to be written. Passing it closes the
  // session.
  std::size_t memoryBudget = std::size_t{64} << 20;
  // The largest send window taken from the peer's reports; a larger one is cut to this, so
  // that a stream never has more than this queued for a peer that does not read.
  std::uint32_t sendWindowCap = std::uint32_t{16} << 20;
  // Data beyond the window we gave closes that stream; on this many streams it closes the
  // session.
  std::uint32_t windowOverrunStreams = 3;
  // Where the session's tasks and its streams' waits run; none means the engine.
  asio::any_io_executor executor;
};

class Mux : public std::enable_shared_from_this<Mux> {
  struct Private {};

 public:
  // Starts a session over `connection`. A threshold above 0 is the number of unanswered
  // pings after which the session closes; 0 or less selects 20 for "kcp" and 60 otherwise.
  static std::shared_ptr<Mux> NewMux(StreamPtr connection, std::string connType, int threshold,
                                     MuxOptions options = {});
  Mux(Private, StreamPtr connection, std::string connType, std::uint32_t threshold,
      MuxOptions options);

  // The next stream that the peer opened.
  asio::awaitable<Result<std::shared_ptr<conn>>> Accept();
  // Opens a stream towards the peer.
  asio::awaitable<Result<std::shared_ptr<conn>>> NewConn();
  // Tears the session down; fails with "the mux has closed" when it was closed already.
  Error Close();
  bool IsClose() const noexcept { return isClose.load(); }
  NetAddr Addr() const { return conn_->LocalAddr(); }

  // Offered to the streams.
  void sendInfo(std::uint8_t flag, std::int32_t id, FrameValue value);
  void DeleteConn(std::int32_t id, const conn* stream) { connMap_.Delete(id, stream); }
  double Latency() const noexcept { return latency.load(); }
  double ArrivalRate() const noexcept { return bw.Get(); }
  Stream& Transport() const noexcept { return *conn_; }
  const asio::any_io_executor& Executor() const noexcept { return executor_; }

  std::uint32_t PingCheckThreshold() const noexcept { return pingCheckThreshold; }
  std::size_t StreamCount() const { return connMap_.Size(); }

  // Counts memory that the peer makes the session hold against its budget. When that would
  // pass the budget, the session closes with a line naming the budget and `holder`, nothing
  // is counted and the result is false.
  bool Charge(std::size_t bytes, std::string_view holder);
  void Release(std::size_t bytes) noexcept { budget_.Release(bytes); }
  const MemoryBudget& Budget() const noexcept { return budget_; }

  // Whether the write queue holds half the budget: the streams' own data then waits for the
  // writer to drain it to a quarter (waitWriteQueue), so that only what the peer makes us
  // queue can pass the budget. The gap between the two marks lets each wake-up of the
  // waiting streams move a quarter of the budget.
  bool WriteQueueFull() const noexcept { return writeQueued_.load() >= budget_.Limit() / 2; }
  // Returns once the write queue has drained to a quarter of the budget or the session has
  // closed.
  asio::awaitable<void> waitWriteQueue();
  std::uint32_t SendWindowCap() const noexcept { return options_.sendWindowCap; }

 private:
  void start();
  asio::awaitable<void> readSession();
  void dispatch(FramePtr frame);
  void receiveData(conn& stream, muxPackager& frame);
  // Closes the session with `reason` logged first, unless it is closed already.
  void closeFor(const std::string& reason);
  // A batch of frames of `footprint` bytes has left the write queue.
  void written(std::size_t footprint);
  bool writeQueueDrained() const noexcept { return writeQueued_.load() < budget_.Limit() / 4; }
  // Marks the session closed; true for the one call that did it.
  bool markClosed();
  void teardown();
  asio::awaitable<void> writeSession();
  asio::awaitable<void> acceptSession();
  asio::awaitable<void> ping();
  asio::awaitable<void> pong();

  std::atomic<double> latency{0};
  // Before the queues and streams whose memory it counts.
  MemoryBudget budget_;
  StreamPtr conn_;
  connMap connMap_;
  Handover<std::shared_ptr<conn>> newConnCh;
  std::atomic<std::int32_t> id{0};
  // Fired once by the close: it ends the ping sender and the pong receiver without waiting
  // out their intervals, and the waits of NewConn and waitWriteQueue.
  OneShotEvent closeChan;
  std::atomic<bool> isClose{false};
  latencyCounter counter;
  bandwidth bw;
  Handover<PongPayload> pingCh;
  std::atomic<std::uint32_t> pingCheckTime{0};
  const std::uint32_t pingCheckThreshold;
  const std::string connType;
  // Streams closed for data beyond their window (the reader's own).
  std::uint32_t overrunStreams_ = 0;
  priorityQueue writeQueue;
  // The footprint of the frames in the write queue, and the wake-up of streams waiting for
  // it to drain: fired and replaced each time a batch leaves while someone waits.
  std::atomic<std::size_t> writeQueued_{0};
  std::atomic<bool> writersWaiting_{false};
  std::atomic<std::shared_ptr<OneShotEvent>> drained_{std::make_shared<OneShotEvent>()};
  connQueue newConnQueue;
  const MuxOptions options_;
  const asio::any_io_executor executor_;
};

// The session as a Listener of the streams its peer opens (Close closes the session).
ListenerPtr AsListener(std::shared_ptr<Mux> mux);

}  // namespace vex::mux
