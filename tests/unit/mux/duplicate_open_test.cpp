// A peer that opens an id which is still in use: the stream that holds the id keeps it and
// is still closed by the session's teardown.
#include "session_fixture.hpp"

#include "support/run_task.hpp"

namespace vex::mux::test {
namespace {

TEST_F(SessionTest, AnOpenForALiveIdIsDroppedAndTheStreamThatHoldsItStaysInTheTable) {
  start();
  auto first = acceptFromPeer(7);
  ASSERT_TRUE(first);
  peer->Send(flagOpen, 7);
  // Opens are accepted in order: the next stream handed out is 8, not a second 7.
  peer->Send(flagOpen, 8);
  auto next = vex::test::runTask([this]() { return mux->Accept(); });
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(next.value()->Id(), 8);

  peer->SendData(flagData, 7, "after");
  std::array<char, 16> buffer{};
  auto read = vex::test::runTask([&]() { return first->Read(asio::buffer(buffer)); });
  ASSERT_FALSE(read.err) << read.err.message();
  EXPECT_EQ(std::string(buffer.data(), read.n), "after");

  // Teardown reaches the stream: a read waiting on it ends.
  auto waiting = vex::test::startTask([&]() { return first->Read(asio::buffer(buffer)); });
  mux->Close();
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(waiting.get().err);
}

}  // namespace
}  // namespace vex::mux::test
