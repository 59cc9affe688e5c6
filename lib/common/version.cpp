// The --version line shared by the programs.
#include "common/version.hpp"

namespace vex {

std::string versionText(std::string_view program) {
  std::string text(program);
  text += ' ';
  text += kAppVersion;
  text += " (core ";
  text += kCoreVersion;
  text += ", commit ";
  text += buildCommit();
  text += ')';
  return text;
}

}  // namespace vex
