// The run log: entries in memory and in "vxc-client.log", clearing, the leveled facility's
// messages arriving through its adapter, and the plain logger's lines in the app log.
#include "app/run_log.hpp"

#include "app/run_log_adapter.hpp"
#include "common/logs.hpp"
#include "common/plain_log.hpp"
#include "logging_test_env.hpp"
#include "support/environment.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace vex {
namespace {

using test::defaultLogsFolder;
namespace fs = std::filesystem;
using test::lines;
using test::readFile;

// Sends entries in directly, through the leveled facility and through the plain logger, then
// checks where each one ends up. Run-log entries go to both a bounded ring in memory and a file,
// and the tests compare the two because they differ on purpose: overwriting or removing entries in
// the ring leaves the file alone, while clearing empties both. Plain logger lines take another
// path, to the app log and to stderr.
class RunLogTest : public test::LoggingTest {};

// 2025-03-07 09:05:02 UTC, built from calendar parts so that the expected text can be read off
// directly.
const std::chrono::system_clock::time_point kWhen =
    std::chrono::sys_days{std::chrono::year{2025} / 3 / 7} + std::chrono::hours{9} +
    std::chrono::minutes{5} + std::chrono::seconds{2};

TEST_F(RunLogTest, EntriesGoToTheRingAndTheFileInTheSlashForm) {
  // Timestamps are written in local time, so the zone is fixed while the entries are made. It is
  // set back before the assertions, because a failed ASSERT leaves the test at once.
  test::useTimeZone("UTC0");
  appendRunEntry("warning", kWhen, "[W] [1a2b3c4d] slow");
  appendRunEntry("error", kWhen, "[E] [1a2b3c4d] broken");
  test::useTimeZone("");

  const auto entries = runLogSnapshot();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Timestamp, "2025/03/07 09:05:02");
  EXPECT_EQ(entries[0].Message, "[W] [1a2b3c4d] slow");
  EXPECT_EQ(entries[0].Type, "warning");
  EXPECT_EQ(entries[0].ClientId, "");
  EXPECT_EQ(entries[1].Type, "error");
  EXPECT_EQ(readFile(defaultLogsFolder() / "vxc-client.log"),
            "2025/03/07 09:05:02 [W] [1a2b3c4d] slow\n"
            "2025/03/07 09:05:02 [E] [1a2b3c4d] broken\n");
}

TEST_F(RunLogTest, OnlyInfoEntriesArePromotedToSuccess) {
  // "session disconnected" is promoted as well, although it reports an end. The last two rows
  // contain similar words but keep their types, since warnings and errors are never promoted.
  const std::pair<std::string, std::string> cases[] = {
      {"info", "Successful connection with server 1.2.3.4:80"},
      {"info", "session disconnected"},
      {"info", "连接成功"},
      {"info", "waiting"},
      {"warning", "connected but slow"},
      {"error", "success is not an error type"},
  };
  const std::string expected[] = {"success", "success", "success", "info", "warning", "error"};
  for (const auto& [type, message] : cases) appendRunMessage(type, message);
  const auto entries = runLogSnapshot();
  ASSERT_EQ(entries.size(), std::size(cases));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].Type, expected[i]) << entries[i].Message;
  }
}

TEST_F(RunLogTest, TheRingKeepsTheLatest3000Entries) {
  // One entry more than the ring holds, so "entry 1" is gone from memory but still in the file.
  for (int n = 1; n <= 3001; ++n) appendRunMessage("info", "entry " + std::to_string(n));
  const auto entries = runLogSnapshot();
  ASSERT_EQ(entries.size(), 3000u);
  EXPECT_EQ(entries.front().Message, "entry 2");
  EXPECT_EQ(entries.back().Message, "entry 3001");
  // The file keeps every line.
  EXPECT_EQ(lines(readFile(defaultLogsFolder() / "vxc-client.log")).size(), 3001u);
}

TEST_F(RunLogTest, ClearingEmptiesTheRingAndTheFileButKeepsBackups) {
  const auto file = defaultLogsFolder() / "vxc-client.log";
  std::ofstream(file.string() + ".1", std::ios::binary) << "older lines\n";
  appendRunMessage("info", "before");
  clearRunLogs();
  EXPECT_TRUE(runLogSnapshot().empty());
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(readFile(file), "");
  EXPECT_EQ(readFile(file.string() + ".1"), "older lines\n");
  // Logging must go on after clearing, with the new entry as the only one in both the ring and the
  // file.
  appendRunMessage("info", "after");
  ASSERT_EQ(runLogSnapshot().size(), 1u);
  EXPECT_EQ(lines(readFile(file)).size(), 1u);
  fs::remove(file.string() + ".1");
}

TEST_F(RunLogTest, RemovingOneProfilesEntriesKeepsTheOthersInOrderAndTheFile) {
  const auto file = defaultLogsFolder() / "vxc-client.log";
  for (const char* m : {"[a] one", "[b] two", "[a] three", "[b] four"}) appendRunMessage("info", m);
  const std::string written = readFile(file);
  // The predicate picks the entries to remove; here it goes by the message prefix, and the file
  // must stay byte for byte the same.
  removeRunEntries([](const ConnectionLog& e) { return e.Message.starts_with("[a]"); });
  const auto left = runLogSnapshot();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].Message, "[b] two");
  EXPECT_EQ(left[1].Message, "[b] four");
  EXPECT_EQ(readFile(file), written);
}

// Lower numbers are more severe: 0 to 3 become errors, 4 a warning, and 5 to 7 info.
TEST_F(RunLogTest, FacilityLevelsMapToEntryTypes) {
  const std::pair<int, std::string> cases[] = {{0, "error"}, {1, "error"},   {2, "error"},
                                               {3, "error"}, {4, "warning"}, {5, "info"},
                                               {6, "info"},  {7, "info"}};
  for (const auto& [level, type] : cases) EXPECT_EQ(entryTypeForLevel(level), type) << level;
}

TEST_F(RunLogTest, FacilityMessagesArriveWithTheirCallSite) {
  logs::Warn("nil connection");
  // Must stay directly below the Warn call, because the expected message contains that call's line
  // number.
  const int line = __LINE__ - 1;
  logs::Error("read %s", "EOF");
  logs::Debug("details");
  const auto entries = runLogSnapshot();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].Message,
            "[W] [run_log_test.cpp:" + std::to_string(line) + "]  nil connection");
  EXPECT_EQ(entries[0].Type, "warning");
  // The pattern accepts any line number here, so only the file name, level mark and formatted text
  // are checked.
  EXPECT_TRUE(std::regex_match(entries[1].Message,
                               std::regex(R"(\[E\] \[run_log_test\.cpp:[0-9]+\]  read EOF)")))
      << entries[1].Message;
  EXPECT_EQ(entries[1].Type, "error");
  EXPECT_EQ(entries[2].Type, "info");
  EXPECT_EQ(logs::LogFuncCallDepth(), 3);
}

// Both calls must return an error: there is no console output left to delete, and the run-log
// adapter is already attached.
TEST_F(RunLogTest, TheFacilityWritesToTheRunLogAlone) {
  // Set-up removed the console output and attached the run-log adapter once.
  EXPECT_TRUE(logs::DelLogger("console"));
  EXPECT_TRUE(logs::SetLogger(kRunLogAdapterName));
}

TEST_F(RunLogTest, PlainLoggerLinesBecomeInfoRecordsOfTheAppLog) {
  const auto appLogFile = defaultLogsFolder() / "vxc-gui.log";
  ::testing::internal::CaptureStderr();
  // Println joins its arguments with a space, giving "mux: ping timeout 3"; the newline passed to
  // WriteLine below must not appear in its record.
  plainlog::Println("mux: ping timeout", 3);
  plainlog::WriteLine("trailing\n");
  const std::string errText = ::testing::internal::GetCapturedStderr();
  const auto records = lines(readFile(appLogFile));
  // The file may hold earlier records, so only the last two are examined.
  ASSERT_GE(records.size(), 2u);
  const std::regex info(
      R"re(\{"time":"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}(Z|[+-][0-9]{2}:[0-9]{2})","level":"INFO","msg":"(.*)"\})re");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(records[records.size() - 2], match, info)) << records[0];
  // Group 1 of the pattern is the time zone, so the message is group 2.
  EXPECT_EQ(match[2], "mux: ping timeout 3");
  ASSERT_TRUE(std::regex_match(records.back(), match, info)) << records.back();
  EXPECT_EQ(match[2], "trailing");
  EXPECT_NE(errText.find("\"msg\":\"mux: ping timeout 3\""), std::string::npos);
}

}  // namespace
}  // namespace vex
