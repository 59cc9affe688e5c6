// The accept loop: each stream served on its own task, a silent end when the listener is
// closed, and warnings for everything else.
#include "conn/accept_loop.hpp"

#include "support/log_recorder.hpp"
#include "support/pipe_stream.hpp"
#include "support/run_task.hpp"

#include <gtest/gtest.h>

#include <deque>

namespace vex {
namespace {

using test::runTask;

// A listener that yields a fixed sequence of accept results.
class ScriptedListener final : public Listener {
 public:
  explicit ScriptedListener(std::deque<Result<StreamPtr>> script) : script_(std::move(script)) {}

  // Each call hands out the next scripted result. Once the script is used up the answer is
  // errc::closed, which ends the loop under test, so a script needs no closing entry. Nothing is
  // awaited while the lock is held.
  asio::awaitable<Result<StreamPtr>> Accept() override {
    std::lock_guard lock(mu_);
    if (script_.empty()) co_return Error(errc::closed);
    auto next = std::move(script_.front());
    script_.pop_front();
    co_return next;
  }
  // Closing does nothing because the script alone decides when accepting ends.
  void Close() override {}
  NetAddr Addr() const override { return {}; }

 private:
  std::mutex mu_;
  std::deque<Result<StreamPtr>> script_;
};

// Only one end of the pair is handed out: these tests need a stream that is not null and never
// read from or write to it.
StreamPtr pipeEnd() {
  return test::PipeStream::Pair(engine().executor()).first;
}

TEST(AcceptLoopTest, ServesEveryStreamAndSurvivesOtherErrors) {
  test::LogRecorder log;
  const StreamPtr first = pipeEnd();
  const StreamPtr second = pipeEnd();
  std::deque<Result<StreamPtr>> script;
  script.emplace_back(first);
  // The error sits between two streams, so the second one is served only if the loop carries on
  // after it.
  script.emplace_back(Error::Message("accept tcp: too many open files"));
  script.emplace_back(second);
  auto listener = std::make_shared<ScriptedListener>(std::move(script));

  // Guards served, since the handlers run on tasks of their own.
  std::mutex mu;
  std::vector<StreamPtr> served;
  std::promise<void> bothServed;
  StreamHandler serve = [&](StreamPtr stream) -> asio::awaitable<void> {
    std::lock_guard lock(mu);
    served.push_back(stream);
    // Fires on exactly the second stream; setting a promise twice would throw.
    if (served.size() == 2) bothServed.set_value();
    co_return;
  };
  runTask([&]() -> asio::awaitable<void> { co_await Accept(listener, serve); });
  // Accept may return before the tasks it started have run, so the test waits for the handlers
  // themselves. The time limit turns a lost stream into a failure instead of a hang.
  ASSERT_EQ(bothServed.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  std::lock_guard lock(mu);
  EXPECT_EQ(served.size(), 2u);
  EXPECT_TRUE(log.contains(4, "accept tcp: too many open files")) << log.dump();
  // The closed listener at the end of the script ended the loop without a message.
  EXPECT_EQ(log.count(), 1u) << log.dump();
}

TEST(AcceptLoopTest, EndsSilentlyWhenTheMultiplexerBelowIsClosed) {
  test::LogRecorder log;
  std::deque<Result<StreamPtr>> script;
  // This error is known only by its text, and unlike the one in the test above it must end the
  // loop without a warning.
  script.emplace_back(Error::Message("the mux has closed"));
  script.emplace_back(pipeEnd());  // never reached
  auto listener = std::make_shared<ScriptedListener>(std::move(script));
  bool served = false;
  StreamHandler serve = [&](StreamPtr) -> asio::awaitable<void> {
    served = true;
    co_return;
  };
  runTask([&]() -> asio::awaitable<void> { co_await Accept(listener, serve); });
  // Had the loop gone on, the stream queued behind the error would have been able to set this
  // flag.
  EXPECT_FALSE(served);
  EXPECT_EQ(log.count(), 0u) << log.dump();
}

TEST(AcceptLoopTest, NoStreamAndNoErrorEndsTheLoopWithAWarning) {
  test::LogRecorder log;
  std::deque<Result<StreamPtr>> script;
  // A result that holds a null stream and no error, which the loop has to tell apart from a real
  // stream before serving it.
  script.emplace_back(StreamPtr());
  script.emplace_back(pipeEnd());  // never reached
  auto listener = std::make_shared<ScriptedListener>(std::move(script));
  StreamHandler ignore = [](StreamPtr) -> asio::awaitable<void> { co_return; };
  runTask([&]() -> asio::awaitable<void> { co_await Accept(listener, ignore); });
  EXPECT_TRUE(log.contains(4, "nil connection")) << log.dump();
}

}  // namespace
}  // namespace vex
