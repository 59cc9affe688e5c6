// The profile options of `vxc run` and `vxc probe`: where the verify key comes from, and the
// one-line errors for combinations that make no sense.
#include "cli/profile_arguments.hpp"
#include "support/quick_start_text.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace vex {
namespace {

namespace fs = std::filesystem;

// Tests write key files into a folder of their own and set variables in a map, then pass both
// through parse().
class ProfileArgumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id separates parallel runs. Tests in one process reuse the name, so the folder
    // is cleared first.
    root_ = fs::temp_directory_path() / ("vxc-profile-args-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // A file under the test's folder holding `content`; its path.
  std::string keyFile(const std::string& name, const std::string& content) const {
    const fs::path path = root_ / name;
    // Binary mode writes line endings as given, which the test with a "\r\n" ending depends on.
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }

  // Variables are looked up in environment_ instead of the process environment, so a key set on
  // the developer's machine cannot change a result.
  Result<ProfileArguments> parse(const std::vector<std::string>& args) const {
    return parseProfileArguments(args, [this](const char* name) -> std::optional<std::string> {
      auto it = environment_.find(name);
      // An unset variable gives nullopt, while one set to "" gives an empty string. The parser
      // sees the difference, though both end up as a missing key.
      if (it == environment_.end()) return std::nullopt;
      return it->second;
    });
  }

  fs::path root_;
  // Variable names and values as the parser sees them. It starts empty for each test, but cases
  // looped within one test share it.
  std::map<std::string, std::string> environment_;
};

TEST_F(ProfileArgumentsTest, TheKeyComesFromExactlyOneSource) {
  const std::string file = keyFile("key", "from-file\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> variable;  // VXC_VKEY
    std::string key;                      // expected key, or empty with `error`
    std::string error;
  };
  // The option and the file exclude each other, and either one wins over the variable. A
  // quick-start command already carries server and key, so combining it with a key file is an
  // error even though both could be read.
  const std::vector<Case> cases = {
      {"option", {"--server", "h:1", "--vkey", "opt"}, std::nullopt, "opt", ""},
      {"file, trailing line break dropped",
       {"--server", "h:1", "--vkey-file", file},
       std::nullopt,
       "from-file",
       ""},
      {"environment", {"--server", "h:1"}, "from-env", "from-env", ""},
      {"an option wins over the environment",
       {"--server", "h:1", "--vkey", "opt"},
       "from-env",
       "opt",
       ""},
      {"a file wins over the environment",
       {"--server", "h:1", "--vkey-file", file},
       "from-env",
       "from-file",
       ""},
      {"an empty variable is no key",
       {"--server", "h:1"},
       "",
       "",
       "missing --vkey, --vkey-file or VXC_VKEY"},
      {"no key anywhere",
       {"--server", "h:1"},
       std::nullopt,
       "",
       "missing --vkey, --vkey-file or VXC_VKEY"},
      {"option and file",
       {"--server", "h:1", "--vkey", "opt", "--vkey-file", file},
       std::nullopt,
       "",
       "--vkey cannot be combined with --vkey-file"},
      {"file without its value",
       {"--server", "h:1", "--vkey-file"},
       std::nullopt,
       "",
       "missing value for --vkey-file"},
      {"no server", {"--vkey", "opt"}, std::nullopt, "", "missing --server"},
      {"a quick-start command with a key file",
       {"--command", test::quickStartCommand("p", "h:1", "k"), "--vkey-file", file},
       std::nullopt,
       "",
       "--command cannot be combined with --server, --vkey, --vkey-file or --tls"},
      {"unknown option",
       {"--server", "h:1", "--key", "x"},
       std::nullopt,
       "",
       "unknown argument --key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the variable left by the previous case, which could otherwise supply a key where
    // none is expected.
    environment_.clear();
    // An empty string still sets the variable; only nullopt leaves it unset.
    if (c.variable) environment_[kVerifyKeyVariable] = *c.variable;
    auto parsed = parse(c.args);
    if (!c.error.empty()) {
      ASSERT_FALSE(parsed.ok());
      EXPECT_EQ(parsed.error().message(), c.error);
      // A failed parse has no profile to look at, so the checks below are for successful cases
      // only.
      continue;
    }
    ASSERT_TRUE(parsed.ok()) << parsed.error().message();
    EXPECT_EQ(parsed->profile.Addr, "h:1");
    EXPECT_EQ(parsed->profile.Key, c.key);
  }
}

TEST_F(ProfileArgumentsTest, AQuickStartCommandBringsItsOwnKeyAndIgnoresTheEnvironment) {
  // Set to a different key, so the test would notice if the environment replaced the command's own
  // key.
  environment_[kVerifyKeyVariable] = "from-env";
  auto parsed = parse({"--command", test::quickStartCommand("p", "h:2", "cmd-key", true),
                       "--config-dir", "/c", "--log-dir", "/l"});
  ASSERT_TRUE(parsed.ok()) << parsed.error().message();
  EXPECT_EQ(parsed->profile.Key, "cmd-key");
  // TLS comes from the command itself, built with true as its last argument; no --tls option is
  // given.
  EXPECT_TRUE(parsed->profile.TLS);
  EXPECT_EQ(parsed->configDir, "/c");
  EXPECT_EQ(parsed->logDir, "/l");
}

TEST_F(ProfileArgumentsTest, KeyFilesHoldOneLine) {
  // This file is never created, so the error carries the system's own text for a missing file.
  const std::string missing = (root_ / "absent").string();
  // One byte over the limit: 4097 against the 4096 named in the message.
  const std::string big = keyFile("big", std::string(kMaxVerifyKeyFileBytes + 1, 'k'));
  // A lone line break leaves no key once it is dropped. In "a\nb\n" a break remains between two
  // lines after the last one is dropped, so the file is refused.
  const std::pair<std::string, std::string> refused[] = {
      {missing, "--vkey-file " + missing + ": No such file or directory"},
      {keyFile("empty", "\n"),
       "--vkey-file " + (root_ / "empty").string() + ": the file holds no key"},
      {keyFile("two", "a\nb\n"),
       "--vkey-file " + (root_ / "two").string() + ": the key must be one line"},
      {big, "--vkey-file " + big + ": larger than 4096 bytes"},
  };
  for (const auto& [file, error] : refused) {
    SCOPED_TRACE(file);
    EXPECT_EQ(readVerifyKeyFile(file).error().message(), error);
  }
  // A Windows line ending is dropped whole, so no carriage return ends up in the key.
  EXPECT_EQ(readVerifyKeyFile(keyFile("crlf", "windows key\r\n")).value(), "windows key");
  // The final line break is optional, and spaces around the key are kept because they may belong
  // to it.
  EXPECT_EQ(readVerifyKeyFile(keyFile("bare", "  spaced key ")).value(), "  spaced key ");
}

TEST_F(ProfileArgumentsTest, AFingerprintPinsOnlyATlsProfile) {
  const std::string fingerprint = "SHA256:" + std::string(43, 'A');
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string error;  // empty: the profile carries `fingerprint`
  };
  // TLS may come from --tls or from the quick-start command. Without it a fingerprint is refused
  // rather than ignored, and with it the value must still have the SHA256 form.
  const std::vector<Case> cases = {
      {"tls bridge", {"--server", "h:1", "--vkey", "k", "--tls", "--fingerprint", fingerprint}, ""},
      {"quick-start command with tls",
       {"--command", test::quickStartCommand("p", "h:1", "k", true), "--fingerprint", fingerprint},
       ""},
      {"plain bridge",
       {"--server", "h:1", "--vkey", "k", "--fingerprint", fingerprint},
       "--fingerprint needs TLS"},
      {"not a SHA-256 fingerprint",
       {"--server", "h:1", "--vkey", "k", "--tls", "--fingerprint", "MD5:aa"},
       "--fingerprint: expected SHA256:..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse(c.args);
    if (!c.error.empty()) {
      ASSERT_FALSE(parsed.ok());
      EXPECT_EQ(parsed.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(parsed.ok()) << parsed.error().message();
    // The profile keeps the fingerprint exactly as given, including the "SHA256:" prefix.
    EXPECT_EQ(parsed->profile.CertFingerprint, fingerprint);
  }
}

}  // namespace
}  // namespace vex
