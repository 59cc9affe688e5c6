// Quick-start commands: the four fields, the exact TLS rule, and the failure texts.
#include "app/quick_start.hpp"

#include "support/quick_start_text.hpp"

#include <gtest/gtest.h>

namespace vex {
namespace {

using test::base64;

// Feeds base64 text to the parser and checks either the profile it yields or the exact error
// message. A command decodes to "vex:" followed by four fields separated by "|".
TEST(QuickStartTest, TakesTheFourFieldsUnchanged) {
  // A "|" inside the key cannot be escaped: "k|ey" splits in two and makes five fields.
  auto client = ParseQuickStart(base64("vex:office| 10.0.0.1:8024 |k|ey|true"));
  EXPECT_FALSE(client.ok());  // five fields

  client = ParseQuickStart(base64("vex:office| 10.0.0.1:8024 | key |true"));
  ASSERT_TRUE(client.ok()) << client.error().message();
  EXPECT_EQ(client->Name, "office");
  EXPECT_EQ(client->Addr, " 10.0.0.1:8024 ");
  EXPECT_EQ(client->Key, " key ");
  EXPECT_TRUE(client->TLS);
  EXPECT_FALSE(client->Running);
}

TEST(QuickStartTest, TlsIsOnOnlyForExactlyTrue) {
  const std::pair<std::string, bool> cases[] = {
      {"true", true}, {"True", false}, {"true ", false}, {"true\n", false}, {"", false}};
  for (const auto& [flag, tls] : cases) {
    // An empty flag still leaves four fields, so parsing succeeds with TLS off.
    auto client = ParseQuickStart(base64("vex:n|a:1|k|" + flag));
    ASSERT_TRUE(client.ok()) << flag;
    EXPECT_EQ(client->TLS, tls) << '"' << flag << '"';
  }
}

TEST(QuickStartTest, FourEmptyFieldsMakeAnEmptyProfile) {
  auto client = ParseQuickStart(base64("vex:|||"));
  ASSERT_TRUE(client.ok());
  EXPECT_EQ(client->Name, "");
  EXPECT_EQ(client->Addr, "");
  EXPECT_EQ(client->Key, "");
  EXPECT_FALSE(client->TLS);
}

TEST(QuickStartTest, RefusesWhatIsNotACommand) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "无效的启动命令"},
      {base64("vex"), "无效的启动命令"},
      {base64("vxc:a|b|c|true"), "无效的启动命令"},
      {base64("vex:a|b|c"), "无效的启动命令"},
      {base64("vex:a|b|c|d|e"), "无效的启动命令"},
      {"dmV4Om58YToxfGt8dHJ1ZQ", "illegal base64 data at input byte 20"},   // no padding
      {"dmV4Om5-YToxfGt8dHJ1ZQ==", "illegal base64 data at input byte 7"},  // URL-safe
  };
  // Base64 errors carry the offset of the failure. The unpadded text has 22 characters, so its
  // incomplete last group starts at 20; in the other, "-" at offset 7 is outside the standard
  // alphabet.
  for (const auto& [command, text] : cases) {
    auto client = ParseQuickStart(command);
    ASSERT_FALSE(client.ok()) << command;
    EXPECT_EQ(client.error().message(), text) << command;
  }
}

}  // namespace
}  // namespace vex
