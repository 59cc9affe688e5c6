// A session over an in-memory pipe, with its peer driven frame by frame.
#pragma once

#include "mux/mux.hpp"
#include "raw_peer.hpp"
#include "support/eventually.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vex::mux::test {

using namespace std::chrono_literals;

using vex::test::eventually;

// Pings that do not come back during a test.
inline MuxOptions quietOptions() {
  MuxOptions options;
  options.pingInterval = std::chrono::hours(1);
  return options;
}

class SessionTest : public ::testing::Test {
 protected:
  SessionTest() {
    auto [near, far] = vex::test::PipeStream::Pair(engine().executor());
    muxEnd = near;
    peer = std::make_unique<RawPeer>(far);
  }
  ~SessionTest() override {
    if (mux) mux->Close();
  }

  void start(MuxOptions options = quietOptions(), std::string type = "tcp", int threshold = 60) {
    mux = Mux::NewMux(muxEnd, std::move(type), threshold, options);
  }

  // The peer opens `id` and the session's application accepts it.
  std::shared_ptr<conn> acceptFromPeer(std::int32_t id) {
    peer->Send(flagOpen, id);
    auto accepted = vex::test::runTask([this]() { return mux->Accept(); });
    EXPECT_TRUE(accepted.ok()) << accepted.error().message();
    const SeenFrame ok = peer->Next();
    EXPECT_EQ(ok.flag, flagOpenOk);
    EXPECT_EQ(ok.id, id);
    return accepted.ok() ? accepted.value() : nullptr;
  }

  PlainLogRecorder log;
  std::shared_ptr<vex::test::PipeStream> muxEnd;
  std::unique_ptr<RawPeer> peer;
  std::shared_ptr<Mux> mux;
};

}  // namespace vex::mux::test
