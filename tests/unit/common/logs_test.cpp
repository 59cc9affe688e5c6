// Tests of the log facility: the exact text that outputs receive, the level threshold,
// attaching and removing outputs, the console output, and logging from several threads
// while outputs are attached and removed.
#include "common/logs.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

namespace vex::logs {
namespace {

struct Record {
  std::chrono::system_clock::time_point when;
  std::string message;
  int level;
};

// What the adapters made by one factory saw, shared between them and the test.
class Recording {
 public:
  void Add(Record record) {
    const std::lock_guard lock(mutex_);
    records_.push_back(std::move(record));
  }
  // Returns a copy made under the lock, so the caller can walk it while writers keep adding.
  std::vector<Record> records() const {
    const std::lock_guard lock(mutex_);
    return records_;
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> messages;
    // Reads through records(), which takes the lock itself. Locking mutex_ here as well would
    // deadlock, since std::mutex is not recursive.
    for (const Record& record : records()) messages.push_back(record.message);
    return messages;
  }
  void Clear() {
    const std::lock_guard lock(mutex_);
    records_.clear();
  }

  std::atomic<int> writers_inside{0};   // adapters inside WriteMsg right now
  std::atomic<bool> overlapped{false};  // two WriteMsg calls ever ran at once
  std::atomic<int> flushes{0};
  std::atomic<int> destroys{0};
  std::vector<std::string> configs;  // only touched by Init, under the facility's lock

 private:
  mutable std::mutex mutex_;
  std::vector<Record> records_;
};

// An adapter that records everything; its Init fails for the configuration "fail".
class RecordingAdapter final : public Adapter {
 public:
  explicit RecordingAdapter(std::shared_ptr<Recording> recording)
      : recording_(std::move(recording)) {}

  vex::Error Init(std::string_view config) override {
    // Recorded before the failure check, so a refused configuration shows up in configs too.
    recording_->configs.emplace_back(config);
    if (config == "fail") return vex::Error::Message("bad config");
    return {};
  }
  void WriteMsg(std::chrono::system_clock::time_point when, std::string_view message,
                int level) override {
    // fetch_add returns the count before this call, so anything but 0 means another thread is
    // already inside. The flag is never cleared, which lets a test look at it once after all
    // threads have ended.
    if (recording_->writers_inside.fetch_add(1) != 0) recording_->overlapped = true;
    recording_->Add({when, std::string(message), level});
    recording_->writers_inside.fetch_sub(1);
  }
  void Flush() override { ++recording_->flushes; }
  void Destroy() override { ++recording_->destroys; }

 private:
  // Shared with the test, because the facility destroys adapters on DelLogger and Reset while the
  // test still needs to read what they saw.
  std::shared_ptr<Recording> recording_;
};

struct Recorder {
  std::string name;  // the adapter name it is registered under
  std::shared_ptr<Recording> recording;
};

// Each test starts with no outputs and the default settings, and leaves the console
// attached again for the tests that follow.
class LogsTest : public testing::Test {
 protected:
  LogsTest() { Reset(); }
  ~LogsTest() override {
    // A test may have attached the console itself, and SetLogger refuses a name that is already
    // attached. Everything must therefore be detached before the console is added back below.
    Reset();
    SetLevel(static_cast<int>(Level::Debug));
    EnableFuncCallDepth(true);
    EXPECT_FALSE(SetLogger("console"));
  }

  // Registers a recording adapter under a name of its own: names can be registered once.
  static Recorder NewRecorder() {
    // Registrations survive Reset, so the counter runs on across all tests in the process: the
    // first recorder is "recording-1", the next "recording-2".
    static std::atomic<int> count{0};
    Recorder recorder{"recording-" + std::to_string(++count), std::make_shared<Recording>()};
    // The factory keeps its own reference to the recording. Each adapter it makes, including one
    // made after a detach, adds to the same lists and counters.
    Register(recorder.name, [recording = recorder.recording] {
      return std::make_unique<RecordingAdapter>(recording);
    });
    return recorder;
  }

  // A recorder that is attached already.
  static Recorder AttachedRecorder() {
    Recorder recorder = NewRecorder();
    // An Error converts to true when it holds a failure, so EXPECT_FALSE asserts success here and
    // throughout these tests.
    EXPECT_FALSE(SetLogger(recorder.name));
    return recorder;
  }
};

std::string CallSite(int line) {
  return "[logs_test.cpp:" + std::to_string(line) + "]";
}

struct LevelCase {
  // A plain function pointer is enough because the lambdas in the table capture nothing.
  void (*log)();
  int line;  // the line of the logging call
  const char* tag;
  int level;
};

TEST_F(LogsTest, EachFunctionWritesItsTagCallSiteAndMessage) {
  // Keep each entry on one line: __LINE__ must expand on the same line as the logging call, or the
  // expected call site will be wrong. Trace has no tag of its own and is expected as "[D]" at
  // level 7, just like Debug.
  const LevelCase cases[] = {
      {[] { Emergency("took %dms: %s", 12, "EOF"); }, __LINE__, "[M]", 0},
      {[] { Alert("took %dms: %s", 12, "EOF"); }, __LINE__, "[A]", 1},
      {[] { Critical("took %dms: %s", 12, "EOF"); }, __LINE__, "[C]", 2},
      {[] { Error("took %dms: %s", 12, "EOF"); }, __LINE__, "[E]", 3},
      {[] { Warn("took %dms: %s", 12, "EOF"); }, __LINE__, "[W]", 4},
      {[] { Notice("took %dms: %s", 12, "EOF"); }, __LINE__, "[N]", 5},
      {[] { Info("took %dms: %s", 12, "EOF"); }, __LINE__, "[I]", 6},
      {[] { Debug("took %dms: %s", 12, "EOF"); }, __LINE__, "[D]", 7},
      {[] { Trace("took %dms: %s", 12, "EOF"); }, __LINE__, "[D]", 7},
      {[] { Log(Level::Warning, "took %dms: %s", 12, "EOF"); }, __LINE__, "[W]", 4},
  };
  const Recorder recorder = AttachedRecorder();
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.tag);
    // Every case writes to the same recorder, so earlier records must go before exactly one can be
    // expected.
    recorder.recording->Clear();
    c.log();
    const std::vector<Record> records = recorder.recording->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, std::string(c.tag) + " " + CallSite(c.line) + "  took 12ms: EOF");
    EXPECT_EQ(records[0].level, c.level);
  }
}

TEST_F(LogsTest, CallSiteCanBeLeftOut) {
  const Recorder recorder = AttachedRecorder();
  EnableFuncCallDepth(false);
  Warn("disk %s", "full");
  EnableFuncCallDepth(true);
  Warn("disk %s", "full");
  // The -1 refers to the Warn directly above, so nothing may be put between the two lines. The
  // first Warn needs no line number because its call site is switched off.
  const int line = __LINE__ - 1;
  EXPECT_EQ(recorder.recording->messages(),
            (std::vector<std::string>{"[W] disk full", "[W] " + CallSite(line) + "  disk full"}));
}

TEST_F(LogsTest, OutputGetsTheTimeOfTheCall) {
  const Recorder recorder = AttachedRecorder();
  const auto before = std::chrono::system_clock::now();
  Notice("now");
  const auto after = std::chrono::system_clock::now();
  const std::vector<Record> records = recorder.recording->records();
  ASSERT_EQ(records.size(), 1u);
  // Both bounds are inclusive because the clock may not advance between two calls.
  EXPECT_LE(before, records[0].when);
  EXPECT_LE(records[0].when, after);
}

TEST_F(LogsTest, ThresholdDropsMoreDetailedLevels) {
  const Recorder recorder = AttachedRecorder();
  for (const int threshold : {-1, 0, 3, 6, 7}) {
    SCOPED_TRACE(threshold);
    recorder.recording->Clear();
    SetLevel(threshold);
    // Sends one message at each level, with the level as its text. At threshold 3, for example,
    // levels 0 to 3 arrive and 4 to 7 are dropped.
    for (int level = 0; level <= 7; ++level) Log(static_cast<Level>(level), "%d", level);
    std::vector<int> passed;
    for (const Record& record : recorder.recording->records()) passed.push_back(record.level);
    std::vector<int> expected;
    // For -1 this loop adds nothing, so that threshold is expected to silence even Emergency.
    for (int level = 0; level <= threshold; ++level) expected.push_back(level);
    EXPECT_EQ(passed, expected);
  }
}

TEST_F(LogsTest, SetLoggerInitialisesWithConfigAndAttaches) {
  const Recorder recorder = NewRecorder();
  EXPECT_FALSE(SetLogger(recorder.name, R"({"level":7})"));
  Info("hello");
  EXPECT_EQ(recorder.recording->configs, std::vector<std::string>{R"({"level":7})"});
  EXPECT_EQ(recorder.recording->records().size(), 1u);
}

TEST_F(LogsTest, SetLoggerRefusesANameAlreadyAttached) {
  const Recorder recorder = AttachedRecorder();
  const vex::Error err = SetLogger(recorder.name);
  EXPECT_EQ(err.message(), "logs: duplicate adaptername \"" + recorder.name +
                               "\" (you have set this logger before)");
  // A single record shows that the refused second SetLogger did not attach another adapter under
  // the same name, which would have written the line twice.
  Info("once");
  EXPECT_EQ(recorder.recording->records().size(), 1u);
}

TEST_F(LogsTest, FailedInitAttachesNothing) {
  const Recorder recorder = NewRecorder();
  EXPECT_EQ(SetLogger(recorder.name, "fail").message(), "bad config");
  Info("lost");
  EXPECT_TRUE(recorder.recording->records().empty());
  // A failed Init must leave the name free, otherwise this second attempt would be refused as a
  // duplicate.
  EXPECT_FALSE(SetLogger(recorder.name, "good"));
}

TEST_F(LogsTest, UnknownAdapterNamesAreReported) {
  const std::string expected = R"(logs: unknown adaptername "nope" (forgotten Register?))";
  EXPECT_EQ(SetLogger("nope").message(), expected);
  EXPECT_EQ(DelLogger("nope").message(), expected);
}

TEST_F(LogsTest, DelLoggerDestroysAndDetachesOnlyThatOutput) {
  const Recorder removed = AttachedRecorder();
  const Recorder kept = AttachedRecorder();
  EXPECT_FALSE(DelLogger(removed.name));
  Info("after");
  EXPECT_EQ(removed.recording->destroys, 1);
  EXPECT_TRUE(removed.recording->records().empty());
  // The surviving output must be neither destroyed nor skipped, so both its destroy count and its
  // record are checked.
  EXPECT_EQ(kept.recording->destroys, 0);
  EXPECT_EQ(kept.recording->records().size(), 1u);
  EXPECT_TRUE(DelLogger(removed.name));  // no longer attached
}

TEST_F(LogsTest, ResetDestroysAndDetachesEveryOutput) {
  const Recorder first = AttachedRecorder();
  const Recorder second = AttachedRecorder();
  Reset();
  Info("after");
  for (const Recorder* recorder : {&first, &second}) {
    EXPECT_EQ(recorder->recording->destroys, 1);
    EXPECT_TRUE(recorder->recording->records().empty());
  }
}

TEST_F(LogsTest, FlushReachesEveryOutput) {
  const Recorder first = AttachedRecorder();
  const Recorder second = AttachedRecorder();
  Flush();
  EXPECT_EQ(first.recording->flushes, 1);
  EXPECT_EQ(second.recording->flushes, 1);
}

TEST_F(LogsTest, RegisterRefusesTakenNamesAndEmptyFactories) {
  const Recorder recorder = NewRecorder();
  // This factory is callable, so the first two refusals can only come from the names being taken.
  // The last call uses a fresh name, which leaves the missing factory as the reason.
  const AdapterFactory factory = [] { return std::unique_ptr<Adapter>(); };
  EXPECT_THROW(Register(recorder.name, factory), std::logic_error);
  EXPECT_THROW(Register("console", factory), std::logic_error);
  EXPECT_THROW(Register("no-factory", nullptr), std::logic_error);
}

// Whether `text` is a time header: "yyyy/mm/dd hh:mm:ss.mmm " with digits for the letters.
bool IsTimeHeader(std::string_view text) {
  constexpr std::string_view kShape = "0000/00/00 00:00:00.000 ";
  if (text.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    // A '0' in the shape accepts any digit, and every other character must match exactly. Only the
    // form is checked, not the range, so a month of 99 would pass.
    if (kShape[i] == '0' ? !digit : text[i] != kShape[i]) return false;
  }
  return true;
}

TEST_F(LogsTest, ConsoleWritesTimedLinesToStandardError) {
  ASSERT_FALSE(SetLogger("console"));
  // Capturing starts after the console is attached and ends after Flush, so the logged line has
  // been pushed out before it is read.
  testing::internal::CaptureStderr();
  Error("disk %s", "full");
  const int line = __LINE__ - 1;
  Flush();
  const std::string written = testing::internal::GetCapturedStderr();
  const std::string message = "[E] " + CallSite(line) + "  disk full\n";
  // This must be an ASSERT. The sizes are unsigned, so the subtraction below would wrap to a huge
  // number if the output were shorter than the message.
  ASSERT_GT(written.size(), message.size()) << written;
  const std::size_t header = written.size() - message.size();
  EXPECT_TRUE(IsTimeHeader(std::string_view(written).substr(0, header))) << written;
  EXPECT_EQ(written.substr(header), message);
}

// Writers log while another thread keeps attaching and removing outputs. Every message that
// reaches an output must be whole, and no output may ever be called by two threads at once.
TEST_F(LogsTest, LoggingWhileOutputsChangeIsSafe) {
  constexpr int kWriters = 4;
  constexpr int kMessagesPerWriter = 500;
  constexpr int kSwaps = 200;
  // All writers go through this one lambda, so every message carries the same call site and a
  // single line number is enough to build the expected texts.
  const auto write = [](int writer, int i) { Info("writer %d message %d", writer, i); };
  const int line = __LINE__ - 1;
  // Holds all 4 * 500 = 2000 complete messages. A torn or mixed line would match none of them.
  std::unordered_set<std::string> whole;
  for (int writer = 0; writer < kWriters; ++writer) {
    for (int i = 0; i < kMessagesPerWriter; ++i) {
      whole.insert("[I] " + CallSite(line) + "  writer " + std::to_string(writer) + " message " +
                   std::to_string(i));
    }
  }
  const Recorder first = NewRecorder();
  const Recorder second = NewRecorder();
  {
    // jthread joins in its destructor, so the end of this block waits for all threads, and the
    // checks after it need no further synchronisation.
    std::vector<std::jthread> threads;
    for (int writer = 0; writer < kWriters; ++writer) {
      threads.emplace_back([&write, writer] {
        for (int i = 0; i < kMessagesPerWriter; ++i) write(writer, i);
      });
    }
    threads.emplace_back([&] {
      for (int swap = 0; swap < kSwaps; ++swap) {
        EXPECT_FALSE(SetLogger(first.name));
        EXPECT_FALSE(SetLogger(second.name));
        // One round destroys each output once: the first here by name, the second through Reset
        // below. After 200 rounds both destroy counts must be 200.
        EXPECT_FALSE(DelLogger(first.name));
        Flush();
        Reset();
      }
    });
  }
  for (const Recorder* recorder : {&first, &second}) {
    EXPECT_FALSE(recorder->recording->overlapped);
    EXPECT_EQ(recorder->recording->destroys, kSwaps);
    // Messages logged while an output is detached never reach it, so the number received varies
    // from run to run. Only the wholeness of those that did arrive is checked.
    for (const std::string& message : recorder->recording->messages()) {
      ASSERT_TRUE(whole.contains(message)) << message;
    }
  }
}

}  // namespace
}  // namespace vex::logs
