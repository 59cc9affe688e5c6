// What `vxc update --check` prints for a program a package manager owns: the Debian package
// to install instead.
#include "cli/update_command.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace vex {
namespace {

TEST(UpdateInfoPrintTest, APackageOwnedProgramIsToldWhichPackageToInstall) {
  UpdateInfo info;
  info.CurrentVersion = "0.26.41";
  info.LatestVersion = "0.26.42";
  info.UpdateAvailable = true;
  info.AssetName = "vxc_0.26.42_amd64.deb";
  info.DownloadURL = "https://example.org/vxc_0.26.42_amd64.deb";
  info.ManagedBy = "vxc";
  info.ReleaseNotes = "<b>fixes</b>";
  std::ostringstream out;
  printUpdateInfo(out, info);
  EXPECT_EQ(out.str(),
            "CurrentVersion:  0.26.41\n"
            "LatestVersion:   0.26.42\n"
            "UpdateAvailable: true\n"
            "PublishedAt:     \n"
            "AssetName:       vxc_0.26.42_amd64.deb\n"
            "DownloadURL:     https://example.org/vxc_0.26.42_amd64.deb\n"
            "ManagedBy:       vxc\n"
            "Notice:          此程序由软件包 vxc 安装，不会自行替换；请用软件包管理器安装 "
            "vxc_0.26.42_amd64.deb，下载地址: https://example.org/vxc_0.26.42_amd64.deb\n"
            "ReleaseNotes:\n"
            "  fixes\n");

  // Up to date: nothing to install, no notice.
  info.UpdateAvailable = false;
  std::ostringstream current;
  printUpdateInfo(current, info);
  EXPECT_EQ(current.str().find("Notice:"), std::string::npos);
}

}  // namespace
}  // namespace vex
