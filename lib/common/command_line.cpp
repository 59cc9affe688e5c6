// Option reading for the command-line programs.
#include "common/command_line.hpp"

#include <cstdio>
#include <cstdlib>

namespace vex {

CommandLine::CommandLine(int argc, char** argv, int first, std::string program, std::string usage)
    : argc_(argc),
      argv_(argv),
      at_(first),
      program_(std::move(program)),
      usage_(std::move(usage)) {}

// Moves at_ past the name, so value() must be called before the next call here, or the option's
// value is returned as a name.
bool CommandLine::next(std::string& name) {
  if (at_ >= argc_) return false;
  current_ = argv_[at_++];
  name = current_;
  return true;
}

std::string CommandLine::value() {
  // With argc_ 2 and "-p" last, next() leaves at_ at 2, so this fails naming "-p".
  if (at_ >= argc_) fail("missing value for " + current_);
  return argv_[at_++];
}

void CommandLine::fail(const std::string& message) const {
  std::fprintf(stderr, "%s: %s\n%s", program_.c_str(), message.c_str(), usage_.c_str());
  std::exit(2);
}

}  // namespace vex
