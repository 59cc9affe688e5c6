// Child processes of the benchmark (the tunnels' two ends, sshd, ssh, the target) and
// their resident memory.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace tunnelbench {

class Child {
 public:
  Child() = default;
  // Starts `argv` with `extraEnv` ("NAME=value") added to this process's environment,
  // standard output and error going to `logFile`, or standard output to `outFile` when one
  // is given. The child is killed if the benchmark dies.
  static Child start(const std::vector<std::string>& argv, const std::string& logFile,
                     const std::vector<std::string>& extraEnv = {},
                     const std::string& outFile = {});
  // Runs the target server in a forked copy of this process.
  static Child forkTarget(int listener);
  Child(Child&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
  Child& operator=(Child&& other) noexcept;
  ~Child() { stop(); }

  pid_t pid() const { return pid_; }
  bool running() const;
  // SIGTERM, then SIGKILL after a second; waits for the end.
  void stop() { (void)stopWith(SIGTERM, 1.0); }
  // Sends `signal`, then SIGKILL once `graceSeconds` pass; waits for the end and returns
  // the wait status (-1 when there was no child).
  int stopWith(int signal, double graceSeconds);

 private:
  explicit Child(pid_t pid) : pid_(pid) {}
  pid_t pid_ = -1;
};

// Runs `argv` to its end; true on exit status 0.
bool runToEnd(const std::vector<std::string>& argv, const std::string& logFile);

// `root` and every process descended from it that is alive now.
std::vector<pid_t> selfAndDescendants(pid_t root);

// Resident memory (VmRSS) of `pid` and all its descendants, in KiB.
long residentKiB(pid_t pid);

}  // namespace tunnelbench
