// The vxc-testserver program as scripts use it: "ready" once listening, a working bridge,
// exit 0 on SIGTERM, exit 2 on bad arguments.
#include "client/bridge.hpp"

#include "support/run_task.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

extern char** environ;

namespace vex {
namespace {

using test::runTask;

struct Child {
  pid_t pid = -1;
  FILE* out = nullptr;
  FILE* err = nullptr;
};

Child launch(std::vector<std::string> args) {
  int out[2];
  int err[2];
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(err), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  args.insert(args.begin(), VEX_TESTSERVER_PATH);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Child child;
  EXPECT_EQ(posix_spawn(&child.pid, VEX_TESTSERVER_PATH, &actions, nullptr, argv.data(), environ),
            0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  child.out = fdopen(out[0], "r");
  child.err = fdopen(err[0], "r");
  return child;
}

std::string readLine(FILE* from) {
  char line[512];
  return std::fgets(line, sizeof line, from) ? std::string(line) : std::string();
}

int waitExit(Child& child) {
  int status = 0;
  waitpid(child.pid, &status, 0);
  std::fclose(child.out);
  std::fclose(child.err);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TestServerProcessTest, ServesTheBridgeUntilTerminated) {
  Child child = launch({"--bridge", "127.0.0.1:0", "--vkey", "process-key"});
  // stderr announces the bound port: "vxc-testserver: bridge on 127.0.0.1:PORT".
  const std::string announced = readLine(child.err);
  const std::string prefix = "bridge on 127.0.0.1:";
  const auto at = announced.find(prefix);
  ASSERT_NE(at, std::string::npos) << announced;
  const std::string port = std::to_string(std::stoi(announced.substr(at + prefix.size())));
  EXPECT_EQ(readLine(child.out), "ready\n");

  auto conn = runTask([&] {
    return NewConn("127.0.0.1:" + port, "process-key", "main", false);
  });
  EXPECT_TRUE(conn.ok()) << conn.error().message();
  if (conn.ok()) conn.value()->Close();

  kill(child.pid, SIGTERM);
  EXPECT_EQ(waitExit(child), 0);
}

TEST(TestServerProcessTest, BadArgumentsExitWithStatusTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"--vkey", "k"},
      {"--bridge", "127.0.0.1:0"},
      {"--bridge", "127.0.0.1:0", "--vkey", "k", "--bogus"},
      {"--bridge", "no-port", "--vkey", "k"},
      {"--bridge", "127.0.0.1:0", "--vkey", "k", "--cert", "c.pem"},
  };
  for (const auto& args : cases) {
    Child child = launch(args);
    EXPECT_EQ(waitExit(child), 2) << args.back();
  }
}

}  // namespace
}  // namespace vex
