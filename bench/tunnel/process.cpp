// Child processes and their memory.
#include "process.hpp"

#include "target.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

extern char** environ;

namespace tunnelbench {
namespace {

pid_t forkOrDie() {
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("fork");
    std::exit(1);
  }
  return pid;
}

// The result points into `strings`, which must outlive it and stay unmodified. The closing null is
// the end mark execve needs.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

pid_t spawn(const std::vector<std::string>& argv, const std::string& logFile,
            const std::vector<std::string>& extraEnv, const std::string& outFile = {}) {
  // Everything the child needs is prepared before the fork: between fork and exec only
  // async-signal-safe calls are made (the benchmark has threads).
  std::vector<std::string> args = argv;
  // The extra variables go ahead of the inherited ones because getenv returns the first match: a
  // HOME given here hides the HOME copied after it.
  std::vector<std::string> env = extraEnv;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  auto argp = pointers(args);
  auto envp = pointers(env);
  const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const int out = outFile.empty()
                      ? -1
                      : ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  // Taken before the fork so that the child can notice a parent that died before the death signal
  // was armed; no signal would come for that.
  const pid_t parent = ::getpid();
  const pid_t pid = forkOrDie();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    if (log >= 0) {
      ::dup2(log, 1);
      ::dup2(log, 2);
    }
    // Comes after the log redirection, so an output file takes over stdout while stderr stays in
    // the log. The dup2 copies survive exec although the opened descriptors are close-on-exec.
    if (out >= 0) ::dup2(out, 1);
    ::execve(argp[0], argp.data(), envp.data());
    ::_exit(127);
  }
  if (log >= 0) ::close(log);
  if (out >= 0) ::close(out);
  return pid;
}

}  // namespace

Child Child::start(const std::vector<std::string>& argv, const std::string& logFile,
                   const std::vector<std::string>& extraEnv, const std::string& outFile) {
  return Child(spawn(argv, logFile, extraEnv, outFile));
}

// Forks without exec, so the child inherits `listener` and serves on it. The caller still owns its
// own copy and may close it.
Child Child::forkTarget(int listener) {
  const pid_t pid = forkOrDie();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    serveTargets(listener);
  }
  return Child(pid);
}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    // The child held so far is stopped first, or its pid would be lost. Clearing the source then
    // leaves one owner per pid.
    stop();
    pid_ = other.pid_;
    other.pid_ = -1;
  }
  return *this;
}

bool Child::running() const {
  if (pid_ <= 0) return false;
  // WNOWAIT leaves an ended child to be reaped by stopWith, which reports its status.
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return false;
  }
  // With WNOHANG, waitid also succeeds when nothing has ended, and si_pid then stays zero: the
  // child is still running.
  return info.si_pid == 0;
}

// Sends `signal`, polls every 10 ms for the grace period, then kills and waits without limit.
// Returns the raw wait status, or -1 if no child is held. The pid is cleared once reaped, since
// the system may reuse the number.
int Child::stopWith(int signal, double graceSeconds) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, signal);
  int status = 0;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(graceSeconds);
  while (std::chrono::steady_clock::now() < limit) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return status;
}

bool runToEnd(const std::vector<std::string>& argv, const std::string& logFile) {
  const pid_t pid = spawn(argv, logFile, {});
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A command that cannot be executed ends with 127 in the child, so it reports false like any
  // other failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<pid_t> selfAndDescendants(pid_t root) {
  // Parent of every process, from /proc/PID/stat ("pid (name) state ppid ...").
  std::map<pid_t, pid_t> parentOf;
  if (DIR* proc = ::opendir("/proc")) {
    while (dirent* entry = ::readdir(proc)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      // The name may itself hold spaces or parentheses, so the last ')' marks its end: "12 (a) b)
      // S 7" leaves "S 7", state S and parent 7.
      const auto close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 2));
      char state = 0;
      pid_t ppid = 0;
      rest >> state >> ppid;
      parentOf[pid] = ppid;
    }
    ::closedir(proc);
  }
  std::vector<pid_t> found;
  for (const auto& [pid, ppid] : parentOf) {
    // Climbs from each process towards the root: with 100 the parent of 101 and 101 of 102, 102
    // reaches 100 and is included. A parent not in the map becomes 0 and ends the climb.
    pid_t at = pid;
    while (at > 1 && at != root) at = parentOf.count(at) ? parentOf[at] : 0;
    if (at == root) found.push_back(pid);
  }
  return found;
}

// Sums the whole process tree, so a program that works through child processes is counted in full.
// Pages shared between them count once per process.
long residentKiB(pid_t root) {
  long total = 0;
  for (const pid_t pid : selfAndDescendants(root)) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      // atol skips the blanks after the label and stops at the unit, so "VmRSS: 5120 kB" adds
      // 5120. A process that has ended meanwhile adds nothing.
      if (line.rfind("VmRSS:", 0) == 0) total += std::atol(line.c_str() + 6);
    }
  }
  return total;
}

}  // namespace tunnelbench
