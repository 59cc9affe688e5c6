// Package ownership on Debian and its derivatives, asked of dpkg through dpkg-query.
#include "app/platform/package_owner.hpp"

#include "app/platform/program.hpp"

#include <algorithm>
#include <sstream>
#include <string_view>

namespace vex::platform {
namespace {

namespace fs = std::filesystem;

bool isProjectPackage(std::string_view name) {
  return std::find(kProjectPackages.begin(), kProjectPackages.end(), name) !=
         kProjectPackages.end();
}

}  // namespace

std::string debianArchName() {
  const std::string_view arch = archName();
  if (arch == "386") return "i386";
  if (arch == "arm") return "armhf";
  return std::string(arch);
}

std::optional<std::string> owningPackage(const fs::path& program) {
  return owningPackage(program, runProgram);
}

std::optional<std::string> owningPackage(const fs::path& program, const ProgramRunner& run) {
  const std::string file = program.lexically_normal().string();
  if (!std::string_view(file).starts_with("/usr/")) return std::nullopt;
  const ProgramOutcome outcome = run({"dpkg-query", "--search", file});
  if (outcome.status != 0) return std::nullopt;
  // Lines are "package[:arch][, package...]: path"; diversions and patterns that matched
  // other files are skipped by comparing the path.
  std::istringstream lines(outcome.output);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos || line.substr(colon + 2) != file) continue;
    std::istringstream packages(line.substr(0, colon));
    for (std::string name; std::getline(packages, name, ',');) {
      name.erase(0, name.find_first_not_of(' '));
      name = name.substr(0, name.find(':'));
      if (isProjectPackage(name)) return name;
    }
  }
  return std::nullopt;
}

}  // namespace vex::platform
