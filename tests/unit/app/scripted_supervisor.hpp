// Scripted sessions and the supervisor options that record what its callbacks see, shared
// by the tests of the supervisor and of the profile store.
#pragma once

#include "app/supervisor.hpp"
#include "support/eventually.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace vex::test {

using namespace std::chrono_literals;

// A session the test drives: it fails a dial, connects, drops or ends when told.
class ScriptedSession final : public Session {
 public:
  asio::awaitable<void> Start() override {
    co_await ended_.async_wait(asio::as_tuple(asio::use_awaitable));
  }
  void Close() override {
    ++closes;
    connected_ = false;
    ended_.Fire();
  }
  bool IsConnected() const override { return connected_; }
  Error LastFailure() const override {
    std::lock_guard lock(mu_);
    return failure_;
  }

  void ProbePath() override { ++probes; }

  void connect() { connected_ = true; }
  void fail(Error failure) {
    std::lock_guard lock(mu_);
    failure_ = std::move(failure);
  }
  void drop() {
    connected_ = false;
    ended_.Fire();
  }

  std::atomic<int> closes{0};
  std::atomic<int> probes{0};

 private:
  std::atomic<bool> connected_{false};
  OneShotEvent ended_;
  mutable std::mutex mu_;
  Error failure_;
};

// Records what the sessions of one profile log.
class RecordingLogger final : public Logger {
 public:
  void Error(std::string_view f, std::span<const FormatArg> a) override { add(f, a); }
  void Info(std::string_view f, std::span<const FormatArg> a) override { add(f, a); }
  void Trace(std::string_view f, std::span<const FormatArg> a) override { add(f, a); }
  void Warn(std::string_view f, std::span<const FormatArg> a) override { add(f, a); }
  std::vector<std::string> lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  void add(std::string_view f, std::span<const FormatArg> a) {
    std::lock_guard lock(mu_);
    lines_.push_back(FormatV(f, a));
  }
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// What the supervisor's callbacks record. Shared with them, since the supervisor's tasks may
// outlive the fixture by a moment.
struct Recorded {
  std::mutex mu;
  std::vector<SessionTarget> targets;
  std::vector<std::shared_ptr<ScriptedSession>> sessions;
  std::vector<std::pair<std::string, AppLogAttributes>> records;
  std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
};

inline SupervisorOptions scriptedOptions(std::shared_ptr<Recorded> recorded) {
  return SupervisorOptions{
      .pauseBetweenSessions = 200ms,
      .monitorTick = 10ms,
      .firstConnectionLimit = 300ms,
      .newSession =
          [recorded](const SessionTarget& target, LoggerPtr) {
            auto session = std::make_shared<ScriptedSession>();
            std::lock_guard lock(recorded->mu);
            recorded->targets.push_back(target);
            recorded->sessions.push_back(session);
            return session;
          },
      .sessionLogger = [recorded](const std::string&) { return recorded->logger; },
      .appLogInfo =
          [recorded](std::string_view message, const AppLogAttributes& attributes) {
            std::lock_guard lock(recorded->mu);
            recorded->records.emplace_back(std::string(message), attributes);
          },
  };
}

}  // namespace vex::test
