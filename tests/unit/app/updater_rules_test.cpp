// The updater's steps that need no network: the version rule, the package name, release
// notes for display, and replacing the program across file systems.
#include "app/updater.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>

namespace vex {
namespace {

// The expected value is the sign of a compared with b. Removing the dots turns 0.26.41 into 02641,
// read as 2641, so the number of digits in each part affects the order.
TEST(CompareVersionTest, DottedPartsAreJoinedIntoOneNumber) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // Values outside the signed 64-bit range are clamped: 9223372036854775808 becomes
  // 9223372036854775807, which is still one above 9223372036854775806 and gives 1. An empty string
  // counts as 0.
  const Case cases[] = {
      {"0.26.41", "0.26.42", -1},
      {"0.26.41", "v0.26.42", -1},
      {"0.26.41", "0.26.41", 0},
      {" v0.26.41\n", "0.26.41", 0},   // trimmed, one "v" dropped
      {"0.26.41", "0.27.0", 1},        // 2641 against 270
      {"0.26.41", "1.0.0", 1},         // against 100
      {"0.26.41", "0.26.41-beta", 1},  // not a number: 0
      {"0.26.41", "V0.26.42", 1},      // only a lower-case v is dropped
      {"0.26.41", "vv0.26.42", 1},     // only one
      {"", "0", 0},
      {"-1", "0", -1},
      {"+5", "5", 0},
      {"99999999999999999999", "9223372036854775807", 0},    // saturates at the top
      {"-99999999999999999999", "-9223372036854775808", 0},  // and at the bottom
      {"9223372036854775808", "9223372036854775806", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compareVersion(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    // Swapping the arguments must flip the sign, so each row tests both directions.
    EXPECT_EQ(compareVersion(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
  }
}

TEST(UpdaterNamesTest, ThePackageNameCarriesThisBuildsSystemAndProcessor) {
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(expectedAssetName(), "vxc-gui-linux-amd64.zip");
#elif defined(__linux__) && defined(__aarch64__)
  EXPECT_EQ(expectedAssetName(), "vxc-gui-linux-arm64.zip");
#else
  // Other systems report the test as skipped rather than passing with nothing checked.
  GTEST_SKIP() << "no expected name written down for this build";
#endif
}

TEST(UpdaterNamesTest, FindAssetMatchesTheNameExactly) {
  ghRelease release;
  // The first two names differ by a suffix and by case and must not match. The last two are equal,
  // and the earlier one, x/3, wins.
  release.Assets = {{"vxc-gui-linux-amd64.zip.sig", "https://x/1", ""},
                    {"VXC-GUI-LINUX-AMD64.ZIP", "https://x/2", ""},
                    {"vxc-gui-linux-amd64.zip", "https://x/3", ""},
                    {"vxc-gui-linux-amd64.zip", "https://x/4", ""}};
  EXPECT_EQ(findAsset(release, "vxc-gui-linux-amd64.zip")->BrowserDownloadURL, "https://x/3");
  EXPECT_EQ(findAsset(release, "vxc-gui-windows-amd64.zip").error().message(),
            "发布资源中未找到 vxc-gui-windows-amd64.zip，当前平台暂不支持自动更新");
}

TEST(CleanReleaseNotesTest, ImagesCommentsTagsAndEmptyRunsGo) {
  struct Case {
    const char* name;
    const char* notes;
    const char* expected;
  };
  // In the first case the image line goes together with its line break, and the comment is removed
  // across lines, leaving "Fixes". The six line breaks after it shrink to two, which is one empty
  // line. Leading blanks on a line are kept, trailing ones are dropped.
  const Case cases[] = {
      {"image line, comment and five empty lines",
       "## 0.26.42\n![screenshot](https://x/s.png)\n<!-- built by ci\n-->Fixes\n\n\n\n\n\n- one",
       "## 0.26.42\nFixes\n\n- one"},
      {"tags inside a line, trailing blanks", "a <b>bold</b> word \t\n  indented  ",
       "a bold word\n  indented"},
      {"an indented image line", "x\n   ![i](y)\nz", "x\nz"},
      {"carriage returns stay inside", "a\r\n\r\nb", "a\r\n\r\nb"},
      {"an unclosed tag stays", "1 < 2\n", "1 < 2"},
      {"nothing left", "<p></p>\n\n", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cleanReleaseNotes(c.notes), c.expected) << c.name;
  }
}

// A release body is up to 8 MiB of text from the network: one full of "<" with no ">" must
// come back whole (and at once: searching again from every "<" would never finish).
TEST(CleanReleaseNotesTest, ABodyFullOfUnclosedTagsStaysAsItIs) {
  // The closed tags at the front must still be removed, so the function cannot simply give up on
  // such input. The run is 8388608 characters long.
  const std::string notes = "<b>x</b> " + std::string(std::size_t{8} << 20, '<');
  EXPECT_EQ(cleanReleaseNotes(notes), "x " + std::string(std::size_t{8} << 20, '<'));
}

TEST(ReplaceExecutableTest, AcrossFileSystemsTheNewProgramIsCopiedIntoPlace) {
  namespace fs = std::filesystem;
  const fs::path near =
      fs::temp_directory_path() / ("vxc-replace-test-" + std::to_string(::getpid()));
  const fs::path far = fs::path("/dev/shm") / ("vxc-replace-test-" + std::to_string(::getpid()));
  struct stat a {
  }, b{};
  // Different device numbers mean different file systems, where a plain rename fails and the
  // content has to be copied.
  if (::stat(fs::temp_directory_path().c_str(), &a) != 0 || ::stat("/dev/shm", &b) != 0 ||
      a.st_dev == b.st_dev) {
    GTEST_SKIP() << "needs /dev/shm on another file system than the temporary folder";
  }
  fs::create_directories(near);
  fs::create_directories(far);
  const fs::path program = near / "vxc-gui";
  const fs::path fresh = far / "vxc-gui";
  std::ofstream(program) << "old";
  std::ofstream(fresh) << "new";
  // Mode 0700 is set so the test can see that the copy keeps the new file's permissions.
  fs::permissions(fresh, fs::perms::owner_all);

  EXPECT_FALSE(replaceExecutableFile(fresh, program));
  auto read = [](const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(read(program), "new");
  EXPECT_EQ(read(near / "vxc-gui.old"), "old");
  // The source is gone afterwards, so the result is the same as that of a move.
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_EQ(fs::status(program).permissions() & fs::perms::all, fs::perms::owner_all);
  // The checks above use EXPECT, which lets the test go on after a failure and still reach this
  // cleanup.
  fs::remove_all(near);
  fs::remove_all(far);
}

}  // namespace
}  // namespace vex
