// The supervisor with scripted sessions and shortened intervals: the state a profile shows
// through its life, the run loop's passes, and stops that race starts.
#include "app/supervisor.hpp"

#include "app/log_text.hpp"
#include "client/bridge_errors.hpp"

#include "unit/app/scripted_supervisor.hpp"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>

#include <algorithm>
#include <thread>

namespace vex {
namespace {

using namespace std::chrono_literals;
using test::Recorded;
using test::scriptedOptions;
using test::ScriptedSession;

// Drives a real Supervisor whose sessions are scripted, so a test decides when one connects, fails
// or drops. ToggleClient starts a run, the newSession callback adds each session to recorded_, and
// the test picks it by index, acts on it and polls the profile's state until it follows. The
// supervisor works on while the test thread sleeps, so the recorded vectors are read under their
// mutex. The waits build on the shortened intervals: a 200 ms pause between sessions, a 10 ms
// monitor tick and a 300 ms limit for the first connection.
class SupervisorTest : public ::testing::Test {
 protected:
  // Stopping the profile lets the supervisor's tasks end on their own.
  ~SupervisorTest() override { supervisor_->Forget(kId); }

  static constexpr const char* kAddr = "127.0.0.1:1";
  static constexpr const char* kKey = "secret-key";
  // Address and key joined by a bar: the id under which the profile started by ToggleClient is
  // looked up.
  const std::string kId = std::string(kAddr) + "|" + kKey;

  // A stopped profile gets an entry as well, with the status "stopped", so index 0 is there in
  // either case.
  LiveState state() { return supervisor_->liveStates({kId})[0]; }

  // Null until that session has been made, so tests wait for sessionCount before they dereference
  // it.
  std::shared_ptr<ScriptedSession> session(std::size_t index) {
    std::lock_guard lock(recorded_->mu);
    return index < recorded_->sessions.size() ? recorded_->sessions[index] : nullptr;
  }
  // Counts every session made so far, closed ones included, and so serves as a count of the run
  // loop's passes.
  std::size_t sessionCount() {
    std::lock_guard lock(recorded_->mu);
    return recorded_->sessions.size();
  }

  // A failed ASSERT leaves only this helper; the test that called it goes on with its next line.
  template <class Condition>
  void waitFor(Condition condition) {
    ASSERT_TRUE(test::eventually(condition)) << "condition never held";
  }

  // Must stay declared before supervisor_, whose initializer passes it to the options.
  std::shared_ptr<Recorded> recorded_ = std::make_shared<Recorded>();
  std::shared_ptr<Supervisor> supervisor_ = Supervisor::Create(scriptedOptions(recorded_));
};

TEST_F(SupervisorTest, AProfileThatNeverConnectsShowsTheFailureTextAfterTheLimit) {
  // The last two arguments are the TLS flag and the wanted state: true starts the profile, false
  // stops it.
  supervisor_->ToggleClient("office", kAddr, kKey, false, true);
  waitFor([&] { return sessionCount() == 1; });
  EXPECT_EQ(state().Status, "connecting");
  EXPECT_EQ(state().Error, "");
  waitFor([&] { return !state().Error.empty(); });
  // Passing the limit adds the text but leaves the status at "connecting", and Running stays false
  // without a connection.
  EXPECT_EQ(state().Status, "connecting");
  EXPECT_EQ(state().Error, kFailedToConnect);
  EXPECT_FALSE(state().Running);
}

TEST_F(SupervisorTest, AConnectionWithinTheLimitShowsConnectedAndNoFailure) {
  supervisor_->ToggleClient("office", kAddr, kKey, true, true);
  waitFor([&] { return sessionCount() == 1; });
  session(0)->connect();
  waitFor([&] { return state().Status == "connected"; });
  EXPECT_TRUE(state().Running);
  // 400 ms is beyond the 300 ms limit, so a limit that ignored the connection would have set the
  // failure text by now.
  std::this_thread::sleep_for(400ms);  // past the limit
  EXPECT_EQ(state().Status, "connected");
  EXPECT_EQ(state().Error, "");
  std::lock_guard lock(recorded_->mu);
  EXPECT_TRUE(recorded_->targets.at(0).tls);
}

TEST_F(SupervisorTest, TheReasonIsTheLastFailureAcrossSessionsUntilAConnection) {
  supervisor_->ToggleClient("office", kAddr, kKey, false, true);
  waitFor([&] { return sessionCount() == 1; });
  // The session has not ended, so the reason has to be picked up while it is still running.
  session(0)->fail(BridgeError(bridge_errc::key_refused, "Validation key se****** incorrect"));
  waitFor([&] { return state().Failure == FailureKind::keyRejected; });
  session(0)->fail(Error(asio::error::connection_refused));
  waitFor([&] { return state().Failure == FailureKind::refused; });
  // The next session has not failed yet: the profile still shows why the last one did.
  session(0)->drop();
  waitFor([&] { return sessionCount() == 2; });
  // About five monitor ticks, enough for the new session's empty failure to be seen. It must not
  // wipe out the reason kept from the session before.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(state().Failure, FailureKind::refused);
  session(1)->connect();
  waitFor([&] { return state().Status == "connected"; });
  EXPECT_EQ(state().Failure, FailureKind::none);
}

TEST_F(SupervisorTest, ANetworkChangeHasTheCurrentSessionCheckItsPath) {
  supervisor_->NetworkChanged();  // nothing running: nothing to probe
  supervisor_->ToggleClient("office", kAddr, kKey, false, true);
  waitFor([&] { return sessionCount() == 1; });
  supervisor_->NetworkChanged();
  // Checked without waiting: the probe has to be made before NetworkChanged returns.
  EXPECT_EQ(session(0)->probes, 1);
  supervisor_->ToggleClient("office", kAddr, kKey, false, false);
  supervisor_->NetworkChanged();  // a stopped profile's session is not asked again
  EXPECT_EQ(session(0)->probes, 1);
}

TEST_F(SupervisorTest, ALostConnectionShowsTheTextAndTheNextSessionFollowsAfterThePause) {
  supervisor_->ToggleClient("office", kAddr, kKey, false, true);
  waitFor([&] { return sessionCount() == 1; });
  session(0)->connect();
  waitFor([&] { return state().Status == "connected"; });
  session(0)->drop();
  // This session had been connected, so its end gives the lost-connection text and not the one for
  // a failed first connection.
  waitFor([&] { return state().Error == kConnectionLost; });
  EXPECT_EQ(state().Status, "connecting");
  waitFor([&] { return sessionCount() == 2; });
  session(1)->connect();
  waitFor([&] { return state().Status == "connected"; });
}

TEST_F(SupervisorTest, StoppingDuringThePauseEndsTheLoopAndLeavesNoState) {
  supervisor_->ToggleClient("office", kAddr, kKey, false, true);
  waitFor([&] { return sessionCount() == 1; });
  session(0)->drop();
  std::this_thread::sleep_for(50ms);  // inside the pause
  supervisor_->ToggleClient("office", kAddr, kKey, false, false);
  EXPECT_EQ(state().Status, "stopped");
  EXPECT_FALSE(supervisor_->IsRunning(kId));
  // Twice the 200 ms pause, so a loop that had survived the stop would have made its second
  // session by now.
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(sessionCount(), 1u);  // no further pass
}

TEST_F(SupervisorTest, StopClosesTheSessionAndAStartRightAfterKeepsTheNewRun) {
  supervisor_->ToggleClient("office", kAddr, kKey, false, true);
  waitFor([&] { return sessionCount() == 1; });
  session(0)->connect();
  waitFor([&] { return state().Status == "connected"; });

  supervisor_->ToggleClient("office", kAddr, kKey, false, false);
  // Started with no wait, so the old run may still be winding down under the same id.
  supervisor_->ToggleClient("office", kAddr, kKey, false, true);
  // Close counts each call and a session may be closed more than once, hence at least one.
  EXPECT_GE(session(0)->closes.load(), 1);
  waitFor([&] { return sessionCount() == 2; });
  session(1)->connect();
  waitFor([&] { return state().Status == "connected"; });
  // The old run's clean-up has had time to run; the new run's session and state stand.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(state().Status, "connected");
  // Clean-up of the old run that went by the id alone could close this session; no close means it
  // kept to its own.
  EXPECT_EQ(session(1)->closes.load(), 0);
}

TEST_F(SupervisorTest, EachStartLogsTheVersionAndTheMaskedKeyOnce) {
  supervisor_->ToggleClient("office", kAddr, kKey, true, true);
  waitFor([&] { return sessionCount() == 1; });
  session(0)->drop();
  waitFor([&] { return sessionCount() == 2; });
  const auto lines = recorded_->logger->lines();
  // Two sessions were made but there are only two lines, so they belong to the start and not to
  // each session.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "the version of client is 0.26.41, the core version of client is 0.26.0,tls enable "
            "is true");
  EXPECT_EQ(lines[1], "start vkey:se******");
}

TEST_F(SupervisorTest, TogglesWriteAppLogRecordsWithTheTagNeverTheKey) {
  // Start, start again, stop, stop again: each call leaves two records, the call itself and what
  // came of it, eight in all.
  supervisor_->ToggleClient("office", kAddr, kKey, false, true);
  supervisor_->ToggleClient("office", kAddr, kKey, false, true);
  supervisor_->ToggleClient("office", kAddr, kKey, false, false);
  supervisor_->ToggleClient("office", kAddr, kKey, false, false);
  std::lock_guard lock(recorded_->mu);
  std::vector<std::string> messages;
  for (const auto& [message, attributes] : recorded_->records) {
    messages.push_back(message);
    std::string written;
    for (const auto& attribute : attributes) attribute.appendTo(written);
    EXPECT_EQ(written.find(kKey), std::string::npos) << written;
    // The tag takes the place of the id, because the id contains the key.
    EXPECT_NE(written.find("\"id\":\"" + profileTag(kId) + "\""), std::string::npos) << written;
  }
  const std::string first = [&] {
    std::string text;
    for (const auto& attribute : recorded_->records.at(0).second) attribute.appendTo(text);
    return text;
  }();
  EXPECT_EQ(first, ",\"id\":\"" + profileTag(kId) +
                       "\",\"name\":\"office\",\"addr\":\"127.0.0.1:1\",\"tls\":false,"
                       "\"runningState\":true");
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "ToggleClient called", "Starting VXC client", "ToggleClient called",
                          "Client already running", "ToggleClient called", "Stopping VXC client",
                          "ToggleClient called", "Client not running, nothing to stop"}));
}

TEST_F(SupervisorTest, StartAndStopStormsFromSeveralThreadsLeaveOneConsistentState) {
  std::vector<std::thread> togglers;
  for (int t = 0; t < 4; ++t) {
    togglers.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // For the same i, threads 0 and 2 ask for one state while threads 1 and 3 ask for the
        // other, and each thread alternates. That makes 800 toggles that collide on one profile.
        supervisor_->ToggleClient("office", kAddr, kKey, false, (i + t) % 2 == 0);
        // At i = 0, 50, 100 and 150 the state is also read, so that reads run against the changes.
        if (i % 50 == 0) (void)supervisor_->liveStates({kId});
      }
    });
  }
  for (auto& t : togglers) t.join();

  // Whatever the interleaving, a final start gives one running profile with one live session,
  // and a final stop leaves nothing behind.
  supervisor_->ToggleClient("office", kAddr, kKey, false, true);
  // (A run stopped during the storm may still make a session after this one; it is closed at
  // once, so the open session need not be the last one made.)
  waitFor([&] {
    std::lock_guard lock(recorded_->mu);
    return std::any_of(recorded_->sessions.begin(), recorded_->sessions.end(),
                       [](const auto& session) { return session->closes.load() == 0; });
  });
  EXPECT_TRUE(supervisor_->IsRunning(kId));
  EXPECT_EQ(state().Status, "connecting");
  supervisor_->ToggleClient("office", kAddr, kKey, false, false);
  EXPECT_EQ(state().Status, "stopped");
  // Closing may lag behind the stop, and a late session of an earlier run has to be closed too, so
  // every session is polled and not just the last.
  waitFor([&] {
    std::lock_guard lock(recorded_->mu);
    for (const auto& session : recorded_->sessions) {
      if (session->closes.load() == 0) return false;
    }
    return true;
  });
}

}  // namespace
}  // namespace vex
