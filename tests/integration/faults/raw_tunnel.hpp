// The server's end of a client's tunnel connection driven frame by frame over the real TCP
// connection, for servers that break the rules: the test writes whatever frames it likes,
// and a reader task records what the client sends back, stream by stream. Each tunnel
// connection that the client makes (a new one after every reconnect) replaces the one
// before, and what is recorded starts afresh with it.
#pragma once

#include "common/async/one_shot_event.hpp"
#include "conn/link.hpp"
#include "conn/stream.hpp"
#include "mux/frame.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vex::faults {

using namespace std::chrono_literals;

// What the client sent on one stream.
struct SeenStream {
  bool openOk = false;
  bool openFail = false;
  bool closed = false;                 // the client closed it
  Bytes data;                          // its data frames' content, in order
  std::vector<std::uint64_t> windows;  // its window reports
};

// Everything the client sent, stream by stream, with running counts.
struct SeenState {
  std::map<std::int32_t, SeenStream> streams;
  std::size_t openOks = 0;
  std::size_t closes = 0;
};

class RawTunnel : public std::enable_shared_from_this<RawTunnel> {
 public:
  static std::shared_ptr<RawTunnel> Make() { return std::make_shared<RawTunnel>(); }

  // For ServerOptions::rawTunnel: takes the connection and reads it until it ends.
  std::function<asio::awaitable<void>(StreamPtr)> handler();

  // Blocks the test's thread until the client's `count`-th tunnel connection has arrived.
  bool waitAttached(std::chrono::milliseconds limit = 10s, int count = 1);

  // Frames appended to `out` as they go on the wire.
  static void frame(Bytes& out, std::uint8_t flag, std::int32_t id,
                    mux::FrameValue value = mux::NoValue{});
  // `frames` appended `times` times: a flood of the same frames built once.
  static void repeat(Bytes& out, const Bytes& frames, std::size_t times);
  // The stream's Link record as the data frame that heads it.
  static void linkRecord(Bytes& out, std::int32_t id, const Link& link);
  static void data(Bytes& out, std::int32_t id, std::span<const std::uint8_t> bytes);

  // Writes `bytes` to the client (from the test's thread, one writer at a time).
  Error send(const Bytes& bytes);
  // Sends a ping carrying `payload` and waits for the client's pong carrying it back.
  bool pingPong(const std::string& payload, std::chrono::milliseconds limit = 10s);

  // Blocks the test's thread until `condition(const SeenState&)` holds; false when the limit
  // passed.
  template <class Condition>
  bool waitFor(Condition condition, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, limit, [&] { return condition(std::as_const(state_)); });
  }
  // A copy of what one stream has seen so far.
  SeenStream stream(std::int32_t id);
  // Whether the current tunnel connection has ended.
  bool ended();

  // Stops reading the current connection after the frame being read, so that what the
  // client writes piles up on its side, until resumeReading.
  void stopReading();
  void resumeReading();

 private:
  // One tunnel connection: its place in the order of arrival, and its reading pause.
  struct Attachment {
    int number = 0;
    std::atomic<bool> paused{false};
    OneShotEvent resumed;
  };

  asio::awaitable<void> serve(StreamPtr stream);
  void record(const Attachment& from, mux::muxPackager& frame);
  std::shared_ptr<Attachment> current();

  std::mutex mu_;
  std::condition_variable changed_;
  StreamPtr connection_;
  std::shared_ptr<Attachment> attachment_;
  int attachments_ = 0;
  SeenState state_;
  std::vector<std::string> pongs_;
  bool ended_ = false;
  std::mutex sendMu_;  // one writer at a time
};

}  // namespace vex::faults
