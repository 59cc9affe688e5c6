// Run-log text rules: message formatting, success detection and profile tags.
#include "app/log_text.hpp"

#include "common/md5.hpp"

#include <gtest/gtest.h>

namespace vex {
namespace {

// Pins how a format and its arguments become a message, which messages count as successes, and how
// a profile id becomes its tag.
TEST(LogTextTest, FormatsLikeTheSessionLogger) {
  // Without arguments the text is returned untouched, so its percent sign is safe.
  EXPECT_EQ(formatLogMessage("100% done", {}), "100% done");
  EXPECT_EQ(formatLogMessage("Successful connection with server %s",
                             MakeFormatArgs(std::string("1.2.3.4:80"))),
            "Successful connection with server 1.2.3.4:80");
  EXPECT_EQ(formatLogMessage("reconnecting, error", MakeFormatArgs(std::string("EOF"))),
            "reconnecting, error EOF");
  // Arguments left over after the format are appended, each after a space.
  EXPECT_EQ(formatLogMessage("50%% of", MakeFormatArgs(3, true)), "50% of 3 true");
}

TEST(LogTextTest, SuccessMessages) {
  // Matching ignores case and looks inside words, so "disconnected" counts through its
  // "connected".
  const std::pair<std::string, bool> cases[] = {
      {"连接成功", true},     {"Successful connection", true}, {"CONNECTED", true},
      {"disconnected", true}, {"connection refused", false},   {"", false}};
  for (const auto& [text, success] : cases) EXPECT_EQ(isSuccessMessage(text), success) << text;
}

TEST(LogTextTest, ProfileTagIsTheFirstEightCharactersOfTheIdsDigest) {
  EXPECT_EQ(profileTag("1.2.3.4:8024|key"), Md5("1.2.3.4:8024|key").substr(0, 8));
  EXPECT_NE(profileTag("a:1|key"), profileTag("b:1|key"));
}

}  // namespace
}  // namespace vex
