// Package ownership on Debian and its derivatives: dpkg's file lists of the project's packages
// (/var/lib/dpkg/info/<package>.list, or <package>:<arch>.list on multi-arch systems).
#include "app/platform/package_owner.hpp"

#include "app/platform/program.hpp"

#include <fstream>
#include <string_view>

namespace vex::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDpkgInfo = "/var/lib/dpkg/info";

bool listHolds(const fs::path& list, const std::string& file) {
  std::ifstream in(list);
  for (std::string line; std::getline(in, line);) {
    if (line == file) return true;
  }
  return false;
}

}  // namespace

std::string debianArchName() {
  const std::string_view arch = archName();
  if (arch == "386") return "i386";
  if (arch == "arm") return "armhf";
  return std::string(arch);
}

std::optional<std::string> owningPackage(const fs::path& program) {
  return owningPackageIn(kDpkgInfo, program);
}

std::optional<std::string> owningPackageIn(const fs::path& info, const fs::path& program) {
  const std::string file = program.lexically_normal().string();
  if (!std::string_view(file).starts_with("/usr/")) return std::nullopt;
  for (const std::string& package : kProjectPackages) {
    for (const std::string& list :
         {package + ".list", package + ":" + debianArchName() + ".list"}) {
      if (listHolds(info / list, file)) return package;
    }
  }
  return std::nullopt;
}

}  // namespace vex::platform
