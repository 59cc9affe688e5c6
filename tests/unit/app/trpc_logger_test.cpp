// The session logger: where each operation's message goes, with which type and prefix, and
// that the verify key reaches no log line and no log file.
#include "app/trpc_logger.hpp"

#include "app/log_text.hpp"
#include "app/run_log.hpp"
#include "logging_test_env.hpp"

#include <gtest/gtest.h>

namespace vex {
namespace {

namespace fs = std::filesystem;
using test::lines;
using test::readFile;

// Sends messages through trpcLogger and follows them to both destinations: the profile's own file,
// read back from disk by fileEntries, and the run log, read with runLogSnapshot. Each logger is
// built on the store for an id made of address and key, and marks its run log lines with a tag
// derived from that id. The tests compare the two destinations and check that the key itself
// appears in neither.
class TrpcLoggerTest : public test::LoggingTest {
 protected:
  // The type and message of each line of the profile's file.
  std::vector<std::pair<std::string, std::string>> fileEntries(const std::string& clientId) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const std::string& line : lines(readFile(getClientLogFilePath(clientId)))) {
      // Takes the text between the opening quote of the value and the next quote, so "type":"info"
      // gives info. It does not undo escapes, so it suits only messages without quotes, and the
      // field must be present.
      const auto field = [&](const std::string& key) {
        const std::string open = "\"" + key + "\":\"";
        const std::size_t from = line.find(open) + open.size();
        return line.substr(from, line.find('"', from) - from);
      };
      entries.emplace_back(field("type"), field("message"));
    }
    return entries;
  }
};

using Operation = void (Logger::*)(std::string_view, std::span<const FormatArg>);

TEST_F(TrpcLoggerTest, RoutesEachOperationToTheStoreAndTheRunLog) {
  struct Case {
    Operation operation;
    std::string text;
    std::string storeType;  // empty: nothing in the profile's file
    std::string runType;
    std::string runPrefix;
  };
  // For Info and Trace the wording can turn the type into success, and "disconnected" counts
  // because it contains "connected". Error and Warn keep their own type whatever the text says.
  const Case cases[] = {
      {&Logger::Info, "waiting", "info", "info", "[I]"},
      {&Logger::Info, "Successful connection with server 1.2.3.4:80", "success", "success", "[I]"},
      {&Logger::Info, "the link is disconnected", "success", "success", "[I]"},
      {&Logger::Error, "connected but refused", "error", "error", "[E]"},
      {&Logger::Warn, "connected slowly", "warning", "warning", "[W]"},
      {&Logger::Trace, "frame details", "", "info", "[D]"},
      {&Logger::Trace, "trace of connected", "", "success", "[D]"},
  };
  const std::string id = "1.2.3.4:80|k";
  trpcLogger logger(getClientLogStore(id));
  EXPECT_EQ(logger.tag(), profileTag(id));
  // One logger takes all cases in order, so entry i of the run log belongs to case i.
  for (const Case& c : cases) ((logger).*(c.operation))(c.text, {});

  const auto run = runLogSnapshot();
  ASSERT_EQ(run.size(), std::size(cases));
  std::vector<std::pair<std::string, std::string>> expectedFile;
  for (std::size_t i = 0; i < run.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(run[i].Message, c.runPrefix + " [" + logger.tag() + "] " + c.text);
    EXPECT_EQ(run[i].Type, c.runType) << c.text;
    // Trace lines go to the run log only, so seven cases leave five entries in the file.
    if (!c.storeType.empty()) expectedFile.emplace_back(c.storeType, c.text);
  }
  EXPECT_EQ(fileEntries(id), expectedFile);
}

TEST_F(TrpcLoggerTest, FormatsArgumentsOnce) {
  const std::string id = "1.2.3.4:80|k";
  trpcLogger logger(getClientLogStore(id));
  // A second verb after "%%" finds no argument: formatted once, the marker stays as it is.
  logger.Error("The connection server failed and will be reconnected in five seconds, error",
               MakeFormatArgs(std::string("EOF")));
  logger.Info("100%% %s", MakeFormatArgs(std::string("x")));
  const auto entries = fileEntries(id);
  ASSERT_EQ(entries.size(), 2u);
  // The text has no verb for the argument, which is therefore added at the end after a space.
  EXPECT_EQ(entries[0].second,
            "The connection server failed and will be reconnected in five seconds, error EOF");
  // The expected text is a single pass of the formatter; formatting that result again inside the
  // logger could change it.
  EXPECT_EQ(entries[1].second, formatLogMessage("100%% %s", MakeFormatArgs(std::string("x"))));
  // The run log gets the same formatted text as the file, with only the prefix and tag in front.
  EXPECT_EQ(runLogSnapshot()[1].Message, "[I] [" + logger.tag() + "] " + entries[1].second);
}

TEST_F(TrpcLoggerTest, TwoProfilesWithOneKeyAreToldApartByTag) {
  trpcLogger a(getClientLogStore("a:1|abc"));
  trpcLogger b(getClientLogStore("b:2|abc"));
  // The tag depends on the whole id: the key "abc" is the same in both, and the address alone sets
  // them apart.
  EXPECT_NE(a.tag(), b.tag());
  a.Info("hello", {});
  b.Info("hello", {});
  const auto run = runLogSnapshot();
  ASSERT_EQ(run.size(), 2u);
  EXPECT_EQ(run[0].Message, "[I] [" + a.tag() + "] hello");
  EXPECT_EQ(run[1].Message, "[I] [" + b.tag() + "] hello");
}

TEST_F(TrpcLoggerTest, TheVerifyKeyIsInNoLogLineAndNoLogFile) {
  const std::string key = "TopSecretKey9";
  // The key is part of the id, so a file name or line made from the raw id would reveal it.
  const std::string id = "10.0.0.1:8024|" + key;
  {
    trpcLogger logger(getClientLogStore(id));
    logger.Info("Successful connection with server %s",
                MakeFormatArgs(std::string("10.0.0.1:8024")));
    logger.Warn("slow", {});
    logger.Error("lost: %v", MakeFormatArgs(Error::Message("EOF")));
    logger.Trace("tick", {});
  }
  // The stores are closed before their files are read back from disk.
  closeAllLogStores();
  for (const auto& entry : runLogSnapshot()) {
    EXPECT_EQ(entry.Message.find(key), std::string::npos) << entry.Message;
    EXPECT_EQ(entry.ClientId.find(key), std::string::npos);
  }
  // Counted so that the search cannot pass merely because the folders were empty.
  int files = 0;
  for (const fs::path& folder : {logs_, test::defaultLogsFolder()}) {
    for (const auto& file : fs::directory_iterator(folder)) {
      ++files;
      // File names are searched as well as contents, since each profile's file is found through
      // its id.
      EXPECT_EQ(file.path().filename().string().find(key), std::string::npos);
      EXPECT_EQ(readFile(file.path()).find(key), std::string::npos) << file.path();
    }
  }
  EXPECT_GE(files, 3);  // the profile's file, the run log, the app log
}

}  // namespace
}  // namespace vex
