// Package ownership as dpkg reports it: only files under /usr that dpkg-query names one of the
// project's packages for.
#include "app/platform/package_owner.hpp"

#include <gtest/gtest.h>

namespace vex::platform {
namespace {

TEST(PackageOwnerTest, OnlyFilesUnderUsrThatDpkgGivesToTheProjectsPackagesAreOwned) {
  struct Case {
    const char* program;
    ProgramOutcome dpkg;  // what dpkg-query --search says
    std::optional<std::string> owner;
  };
  const Case cases[] = {
      {"/usr/bin/vxc", {0, "vxc: /usr/bin/vxc\n"}, "vxc"},
      {"/usr/bin/../bin/vex-desktop",
       {0, "vex-desktop:amd64: /usr/bin/vex-desktop\n"},
       "vex-desktop"},
      {"/usr/bin/vxc", {0, "diversion by x from: /usr/bin/vxc\nother, vxc: /usr/bin/vxc\n"}, "vxc"},
      {"/usr/bin/vxc", {0, "other: /usr/bin/vxc\n"}, std::nullopt},  // another package's file
      {"/usr/bin/vxc", {0, "vxc: /usr/bin/vxc-old\n"}, std::nullopt},
      {"/usr/local/bin/vxc",
       {1, "dpkg-query: no path found matching pattern /usr/local/bin/vxc\n"},
       std::nullopt},
      {"/usr/bin/vxc", {127, "dpkg-query could not be started"}, std::nullopt},
      {"/home/me/vxc", {0, "vxc: /home/me/vxc\n"}, std::nullopt},  // not under /usr
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    std::vector<std::vector<std::string>> asked;
    const auto owner = owningPackage(c.program, [&](const std::vector<std::string>& argv) {
      asked.push_back(argv);
      return c.dpkg;
    });
    EXPECT_EQ(owner, c.owner);
    if (std::string_view(c.program).starts_with("/usr/")) {
      const std::string normal = std::filesystem::path(c.program).lexically_normal().string();
      EXPECT_EQ(asked, (std::vector<std::vector<std::string>>{{"dpkg-query", "--search", normal}}));
    } else {
      EXPECT_TRUE(asked.empty());  // dpkg is not even asked
    }
  }
}

}  // namespace
}  // namespace vex::platform
