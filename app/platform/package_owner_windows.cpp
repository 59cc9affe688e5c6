// Package ownership on Windows: the program is installed from its ZIP package by the user,
// no package manager owns it.
#include "app/platform/package_owner.hpp"

namespace vex::platform {

std::optional<std::string> owningPackage(const std::filesystem::path&) {
  return std::nullopt;
}

std::optional<std::string> owningPackage(const std::filesystem::path&, const ProgramRunner&) {
  return std::nullopt;
}

std::string debianArchName() {
  return "";  // no Debian packages are made for Windows
}

}  // namespace vex::platform
