// Test helpers for sessions: the far end of a session's connection driven frame by frame,
// and a recorder of the plain process-wide logger.
#pragma once

#include "common/plain_log.hpp"
#include "mux/chunk_reader.hpp"
#include "mux/frame.hpp"
#include "mux/ping_time.hpp"

#include "support/pipe_stream.hpp"
#include "support/run_task.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace vex::mux::test {

// A frame as the peer saw it.
struct SeenFrame {
  std::uint8_t flag = 0;
  std::int32_t id = 0;
  std::uint64_t window = 0;
  std::string content;
  Error err;
};

class RawPeer {
 public:
  explicit RawPeer(std::shared_ptr<vex::test::PipeStream> end)
      : end_(std::move(end)), reader_(*end_) {}

  // The next frame the session wrote, pings included.
  SeenFrame NextAny() {
    return vex::test::runTask([this]() -> asio::awaitable<SeenFrame> {
      FramePtr frame = newFrame();
      auto result = co_await frame->UnPack(reader_);
      SeenFrame seen{frame->flag, frame->id, frame->window, {}, result.err};
      const auto content = frame->content();
      seen.content.assign(content.begin(), content.end());
      co_return seen;
    });
  }

  // The next frame that is not keep-alive traffic.
  SeenFrame Next() {
    for (;;) {
      SeenFrame frame = NextAny();
      if (frame.err || (frame.flag != flagPing && frame.flag != flagPong)) return frame;
    }
  }

  void Send(std::uint8_t flag, std::int32_t id, FrameValue value = NoValue{}) {
    auto err = TrySend(flag, id, value);
    ASSERT_FALSE(err) << err.message();
  }

  // For peers that go on sending while the session may close: the write's failure.
  Error TrySend(std::uint8_t flag, std::int32_t id, FrameValue value = NoValue{}) {
    FramePtr frame = newFrame();
    frame->Set(flag, id, value);
    Bytes bytes;
    frame->Pack(bytes);
    return vex::test::runTask([&]() { return end_->Write(asio::buffer(bytes)); });
  }

  void SendData(std::uint8_t flag, std::int32_t id, const std::string& data) {
    Send(flag, id,
         std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()),
                                       data.size()));
  }

  void SendBytes(const Bytes& bytes) {
    auto err = vex::test::runTask([&]() { return end_->Write(asio::buffer(bytes)); });
    ASSERT_FALSE(err) << err.message();
  }

 private:
  std::shared_ptr<vex::test::PipeStream> end_;
  ChunkReader reader_;
};

// Records the plain logger's lines while alive.
class PlainLogRecorder {
 public:
  PlainLogRecorder() {
    plainlog::SetSink([this](std::string_view line) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(line);
    });
  }
  ~PlainLogRecorder() { plainlog::SetSink({}); }
  PlainLogRecorder(const PlainLogRecorder&) = delete;
  PlainLogRecorder& operator=(const PlainLogRecorder&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  bool has(std::string_view line) const {
    const auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace vex::mux::test
