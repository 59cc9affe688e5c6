// App-log records: their exact bytes, and the file written before standard error.
#include "app/app_log.hpp"

#include "support/environment.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace vex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// In UTC this is 01:05:02.045. At UTC+8 it becomes 09:05:02.045 on the same day, the time text in
// the expected records. The 45 milliseconds also show that the fraction is padded to three digits.
const system_clock::time_point kWhen =
    sys_days{year{2025} / 3 / 7} + hours{1} + minutes{5} + seconds{2} + milliseconds{45};

// Records are stamped in local time; these tests fix the zone to UTC+8.
class AppLogTest : public ::testing::Test {
 protected:
  // POSIX zone strings count hours west of Greenwich, so the minus sign here means eight hours
  // east, written as +08:00 in the records.
  void SetUp() override { test::useTimeZone("CST-8"); }
  void TearDown() override { test::useTimeZone(""); }
};

TEST_F(AppLogTest, RecordHoldsTimeLevelMessageAndAttributesInOrder) {
  const LogAttr attrs[] = {{"name", "a<b>&c"},
                           {"id", std::string("1a2b3c4d")},
                           {"tls", true},
                           {"runningState", false},
                           {"err", Error::Message("dial \"x\" failed")}};
  EXPECT_EQ(encodeAppRecord(kWhen, AppLevel::Info, "ToggleClient called", attrs),
            "{\"time\":\"2025-03-07T09:05:02.045+08:00\",\"level\":\"INFO\","
            "\"msg\":\"ToggleClient called\",\"name\":\"a\\u003cb\\u003e\\u0026c\","
            "\"id\":\"1a2b3c4d\",\"tls\":true,\"runningState\":false,"
            "\"err\":\"dial \\\"x\\\" failed\"}\n");
}

// A number would otherwise convert to a flag without a word.
static_assert(!std::is_constructible_v<LogAttr, std::string, int>);
// This proves only that a literal is accepted. A pointer also converts to bool, so it is the
// "name" attribute in the first test that shows a literal is kept as text.
static_assert(std::is_constructible_v<LogAttr, std::string, const char*>);

TEST_F(AppLogTest, LevelNames) {
  const std::pair<AppLevel, std::string> cases[] = {{AppLevel::Debug, "DEBUG"},
                                                    {AppLevel::Info, "INFO"},
                                                    {AppLevel::Warn, "WARN"},
                                                    {AppLevel::Error, "ERROR"}};
  // With no attributes, the record closes right after the message, with no trailing comma.
  for (const auto& [level, name] : cases) {
    EXPECT_EQ(
        encodeAppRecord(kWhen, level, "m", {}),
        "{\"time\":\"2025-03-07T09:05:02.045+08:00\",\"level\":\"" + name + "\",\"msg\":\"m\"}\n");
  }
}

TEST_F(AppLogTest, WritesEachRecordToTheFileAndToStandardError) {
  // The process id keeps test runs going on at the same time out of each other's directory.
  const fs::path dir =
      fs::temp_directory_path() / ("vxc-app-log-test-" + std::to_string(::getpid()));
  // Process ids are reused, so an earlier run may have left files under this name.
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto writer = newRotatingFileWriter(dir / "vxc-gui.log");
  // A fatal check, because the writer is dereferenced below.
  ASSERT_TRUE(writer.ok());

  AppLogger logger([] { return kWhen; });
  logger.setFile(std::move(*writer));
  ::testing::internal::CaptureStderr();
  logger.Error("设置开机启动失败", {{"enabled", true}, {"err", Error::Message("denied")}});
  logger.Warn("w");
  // This also ends the capture, which must happen before the next one can start.
  const std::string errText = ::testing::internal::GetCapturedStderr();

  const std::string expected =
      "{\"time\":\"2025-03-07T09:05:02.045+08:00\",\"level\":\"ERROR\",\"msg\":"
      "\"设置开机启动失败\","
      "\"enabled\":true,\"err\":\"denied\"}\n"
      "{\"time\":\"2025-03-07T09:05:02.045+08:00\",\"level\":\"WARN\",\"msg\":\"w\"}\n";
  EXPECT_EQ(errText, expected);
  {
    // The logger still holds its writer here, so the records must reach the file without waiting
    // for it to close.
    std::ifstream in(dir / "vxc-gui.log", std::ios::binary);  // closed before the removal below
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              expected);
  }

  // Without a file, standard error alone.
  logger.setFile(nullptr);
  ::testing::internal::CaptureStderr();
  logger.Info("only here");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("\"msg\":\"only here\""),
            std::string::npos);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vex
