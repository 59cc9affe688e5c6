// Child processes with their output in files.
#include "support/child_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

// Starts a program with posix_spawn, sends its output to two files and follows it by polling. The
// constructor builds the environment and argument arrays; later calls go by pid_ and status_.
// wait() fills status_ when it reaps the child, and from then on neither signal() nor the
// destructor touches the pid. waitForOutput() rereads the file on each poll and uses wait() with a
// zero limit to notice the end.
extern char** environ;

namespace vex::test {

namespace fs = std::filesystem;

std::string announced(const std::string& printed, const std::string& marker, char end) {
  const auto at = printed.find(marker);
  if (at == std::string::npos) return "";
  const auto from = at + marker.size();
  // Without a following `end` the count is npos minus `from`, which takes the rest of the text.
  // Marker "port=" and end ';' turn "port=80;x" into "80".
  return printed.substr(from, printed.find(end, from) - from);
}

std::string contentsOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

ChildProcess::ChildProcess(std::string program, std::vector<std::string> args, fs::path outputs,
                           std::vector<std::string> env)
    : outPath_(outputs.string() + ".out"), errPath_(outputs.string() + ".err") {
  // This process's environment with the given entries replacing those of the same name.
  std::vector<std::string> environment = std::move(env);
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& own : environment) {
      // Names are compared whole up to '=': an own "TZ=UTC0" keeps out an inherited TZ but not
      // TZDIR.
      replaced = replaced || own.substr(0, own.find('=')) == name;
    }
    if (!replaced) environment.emplace_back(text);
  }
  std::vector<char*> envp;
  // These pointers lead into the strings, so `environment` must not grow between here and the
  // spawn.
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The path is used as given, with no PATH search. Failure comes back as the return value, and -1
  // then marks the child as never started.
  if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
  // A set status_ means the child was reaped, so its pid may already belong to another process.
  if (pid_ <= 0 || status_) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

void ChildProcess::signal(int number) const {
  if (pid_ > 0 && !status_) ::kill(pid_, number);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return -1;
  // The condition is tested before the clock, so a zero limit still makes one check.
  eventually(
      [&] {
        if (status_) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
      },
      limit);
  return status_;
}

std::string ChildProcess::out() const {
  return contentsOf(outPath_);
}
std::string ChildProcess::err() const {
  return contentsOf(errPath_);
}

bool ChildProcess::waitForOutput(std::string_view text, std::chrono::milliseconds limit,
                                 bool onErr) {
  // The child's end also stops the polling, so the text is sought once more to catch output
  // written just before the exit.
  return eventually(
             [&] {
               if ((onErr ? err() : out()).find(text) != std::string::npos) return true;
               // A child that has ended will print nothing more: stop looking.
               return wait(std::chrono::milliseconds(0)).has_value();
             },
             limit) &&
         (onErr ? err() : out()).find(text) != std::string::npos;
}

}  // namespace vex::test
