// Reading a program's options one by one, with the house rule for mistakes: a one-line error
// naming the argument, the usage on standard error, exit status 2.
#pragma once

#include <string>

namespace vex {

class CommandLine {
 public:
  // Options are read from argv[first] on.
  CommandLine(int argc, char** argv, int first, std::string program, std::string usage);

  // The next option's name; false when none is left.
  bool next(std::string& name);

  // The value that follows the option just read; a missing one is a usage error.
  std::string value();

  [[noreturn]] void fail(const std::string& message) const;

 private:
  int argc_;
  char** argv_;
  int at_;
  std::string current_;
  const std::string program_;
  const std::string usage_;
};

}  // namespace vex
