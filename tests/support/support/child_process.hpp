// Programs of the build run as child processes by the tests. Their standard output and error
// go to files, so that a chatty child never blocks on a full pipe and everything it printed
// can be read while it runs and after it has ended.
#pragma once

#include "support/eventually.hpp"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vex::test {

class ChildProcess {
 public:
  // Starts `program` with `args`. Its output goes to `outputs` + ".out" and ".err"; `env` holds
  // "NAME=value" entries that are added to (or replace those of) this process's environment.
  ChildProcess(std::string program, std::vector<std::string> args, std::filesystem::path outputs,
               std::vector<std::string> env = {});
  // A child still running is killed and reaped.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  void signal(int number) const;

  // The exit status once the child has ended within `limit` (-1 when a signal ended it), or
  // nothing while it still runs.
  std::optional<int> wait(std::chrono::milliseconds limit);

  // What the child has written so far to standard output or standard error.
  std::string out() const;
  std::string err() const;

  // Polls until `text` shows on standard output (or error) or the child has ended; true once
  // the text is there.
  bool waitForOutput(std::string_view text, std::chrono::milliseconds limit, bool onErr = false);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path outPath_;
  std::filesystem::path errPath_;
};

// The text after `marker` up to `end` in what a child printed (say, the address a server
// announces it bound), or empty when `marker` is not there.
std::string announced(const std::string& printed, const std::string& marker, char end);

// The whole contents of a file; empty when it cannot be read.
std::string contentsOf(const std::filesystem::path& path);

}  // namespace vex::test
