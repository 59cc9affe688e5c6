// Package ownership as dpkg records it: only files under /usr that a file list of one of the
// project's packages names.
#include "app/platform/package_owner.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace vex::platform {
namespace {

namespace fs = std::filesystem;

TEST(PackageOwnerTest, OnlyFilesUnderUsrListedForTheProjectsPackagesAreOwned) {
  const fs::path info = fs::temp_directory_path() / ("vxc-dpkg-info-" + std::to_string(::getpid()));
  fs::remove_all(info);
  fs::create_directories(info);
  std::ofstream(info / "vxc.list") << "/.\n/usr\n/usr/bin\n/usr/bin/vxc\n/home/me/vxc\n";
  std::ofstream(info / ("vex-desktop:" + debianArchName() + ".list")) << "/usr/bin/vex-desktop\n";
  std::ofstream(info / "other.list") << "/usr/bin/other\n";

  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"/usr/bin/vxc", "vxc"},
      {"/usr/bin/../bin/vxc", "vxc"},
      {"/usr/bin/vex-desktop", "vex-desktop"},
      {"/usr/bin/other", std::nullopt},      // another package's file
      {"/usr/local/bin/vxc", std::nullopt},  // listed nowhere
      {"/home/me/vxc", std::nullopt},        // not under /usr, whatever a list says
      {"/usr/bin/vx", std::nullopt},         // a prefix of a listed file
  };
  for (const auto& [program, owner] : cases) {
    EXPECT_EQ(owningPackageIn(info, program), owner) << program;
  }
  fs::remove_all(info);
}

}  // namespace
}  // namespace vex::platform
