// The updater's rules that need no network: the version rule, the package name, release
// notes for display.
#include "app/updater.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace vex {
namespace {

TEST(CompareVersionTest, DottedPartsAreJoinedIntoOneNumber) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  const Case cases[] = {
      {"0.26.41", "0.26.42", -1},
      {"0.26.41", "v0.26.42", -1},
      {"0.26.41", "0.26.41", 0},
      {" v0.26.41\n", "0.26.41", 0},      // trimmed, one "v" dropped
      {"0.26.41", "0.27.0", 1},           // 2641 against 270
      {"0.26.41", "1.0.0", 1},            // against 100
      {"0.26.41", "0.26.41-beta", 1},     // not a number: 0
      {"0.26.41", "V0.26.42", 1},         // only a lower-case v is dropped
      {"0.26.41", "vv0.26.42", 1},        // only one
      {"", "0", 0},
      {"-1", "0", -1},
      {"+5", "5", 0},
      {"99999999999999999999", "9223372036854775807", 0},    // saturates at the top
      {"-99999999999999999999", "-9223372036854775808", 0},  // and at the bottom
      {"9223372036854775808", "9223372036854775806", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compareVersion(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(compareVersion(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
  }
}

TEST(UpdaterNamesTest, ThePackageNameCarriesThisBuildsSystemAndProcessor) {
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(expectedAssetName(), "vxc-gui-linux-amd64.zip");
#elif defined(__linux__) && defined(__aarch64__)
  EXPECT_EQ(expectedAssetName(), "vxc-gui-linux-arm64.zip");
#else
  GTEST_SKIP() << "no expected name written down for this build";
#endif
}

TEST(UpdaterNamesTest, FindAssetMatchesTheNameExactly) {
  ghRelease release;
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

}  // namespace
}  // namespace vex
