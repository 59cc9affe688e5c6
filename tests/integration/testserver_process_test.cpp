// The vxc-testserver program as scripts use it: "ready" once listening, a working bridge,
// public ports that reach a target through a client session, exit 0 on SIGTERM, exit 2 on
// bad arguments.
#include "client/bridge.hpp"
#include "client/trp_client.hpp"
#include "conn/accept_loop.hpp"
#include "conn/tcp_listener.hpp"
#include "conn/tcp_stream.hpp"

#include "support/run_task.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/this_coro.hpp>

#include <array>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

// Runs the server program as a child process and judges it from outside, by its output, its
// sockets and its exit status. launch connects the child's standard output and standard error to
// pipes, readLine takes lines from them in order, and waitExit reaps the child and closes the
// streams. The tests that connect first read the announced ports from standard error, then wait
// for "ready" on standard output, and finish with SIGTERM before waitExit. The environ variable,
// which POSIX leaves to the program to declare, passes this process's environment on to the child.
extern char** environ;

namespace vex {
namespace {

using test::runTask;

// Holds the process id and the parent's reading ends of the two pipes. waitExit gives all three
// back, so it must be called once per child and come last.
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
  // In each pair, index 0 is the reading end and index 1 the writing end. The child gets the
  // writing ends as its descriptors 1 and 2 and closes the reading ends, which belong to the
  // parent.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  // The program path becomes argv[0]. It has to be inserted before the pointers are collected,
  // because argv points into the strings of args and an insertion would move them.
  args.insert(args.begin(), VEX_TESTSERVER_PATH);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  // posix_spawn finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);
  Child child;
  EXPECT_EQ(posix_spawn(&child.pid, VEX_TESTSERVER_PATH, &actions, nullptr, argv.data(), environ),
            0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its copies of the writing ends. While it held them, a read after the
  // child's exit would block instead of reporting end of file.
  close(out[1]);
  close(err[1]);
  child.out = fdopen(out[0], "r");
  child.err = fdopen(err[0], "r");
  return child;
}

std::string readLine(FILE* from) {
  char line[512];
  // fgets keeps the newline, which is why callers compare with "ready\n". It blocks until a line
  // arrives; if the child ends without writing one, the result is an empty string.
  return std::fgets(line, sizeof line, from) ? std::string(line) : std::string();
}

int waitExit(Child& child) {
  int status = 0;
  // The pipes stay open until the child has ended, so output written during its shutdown does not
  // hit a closed pipe.
  waitpid(child.pid, &status, 0);
  std::fclose(child.out);
  std::fclose(child.err);
  // A child killed by a signal has no exit status and yields -1, so it cannot be mistaken for a
  // clean exit with 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TestServerProcessTest, ServesTheBridgeUntilTerminated) {
  Child child = launch({"--bridge", "127.0.0.1:0", "--vkey", "process-key"});
  // stderr announces the bound port: "vxc-testserver: bridge on 127.0.0.1:PORT".
  const std::string announced = readLine(child.err);
  const std::string prefix = "bridge on 127.0.0.1:";
  const auto at = announced.find(prefix);
  ASSERT_NE(at, std::string::npos) << announced;
  // stoi stops at the first character that is not a digit, so "43127\n" becomes "43127".
  const std::string port = std::to_string(std::stoi(announced.substr(at + prefix.size())));
  EXPECT_EQ(readLine(child.out), "ready\n");

  auto conn = runTask([&] { return NewConn("127.0.0.1:" + port, "process-key", "main", false); });
  // An expectation rather than an assertion: if the connection fails, the test still goes on to
  // stop and reap the child.
  EXPECT_TRUE(conn.ok()) << conn.error().message();
  if (conn.ok()) conn.value()->Close();

  kill(child.pid, SIGTERM);
  EXPECT_EQ(waitExit(child), 0);
}

// The port announced on standard error after `prefix` ("bridge on 127.0.0.1:").
std::string announcedPort(FILE* err, const std::string& prefix) {
  // One line is consumed whether it matches or not, so calls must follow the order in which the
  // program prints its announcements. A line without the prefix gives an empty string.
  const std::string line = readLine(err);
  const auto at = line.find(prefix);
  if (at == std::string::npos) return "";
  return std::to_string(std::stoi(line.substr(at + prefix.size())));
}

// Answers every connection with "echo:" and the first bytes it sent, then closes.
asio::awaitable<void> answerOnce(StreamPtr stream) {
  std::array<std::uint8_t, 64> buffer{};
  auto read = co_await stream->Read(asio::buffer(buffer));
  // Only the read.n bytes that arrived are echoed; after a read that brought nothing, the answer
  // is just "echo:".
  std::string answer = "echo:" + std::string(buffer.begin(), buffer.begin() + read.n);
  co_await stream->Write(asio::buffer(answer));
  stream->Close();
}

TEST(TestServerProcessTest, APublicTcpPortReachesATargetThroughTheClient) {
  auto target = TcpListener::Listen(engine().executor(), "127.0.0.1", "0");
  ASSERT_TRUE(target.ok());
  spawn([listener = ListenerPtr(target.value())] { return Accept(listener, answerOnce); });

  // Public port 0 lets the system choose a free one, so the real number has to be read from
  // standard error below.
  Child child = launch({"--bridge", "127.0.0.1:0", "--vkey", "process-key", "--tcp",
                        "0=" + std::to_string(target.value()->Addr().port)});
  const std::string bridgePort = announcedPort(child.err, "bridge on 127.0.0.1:");
  const std::string publicPort = announcedPort(child.err, "tcp on 127.0.0.1:");
  ASSERT_FALSE(bridgePort.empty());
  ASSERT_FALSE(publicPort.empty());
  EXPECT_EQ(readLine(child.out), "ready\n");

  TRPClientOptions options;
  options.localAddr.probe = {asio::ip::make_address_v4("127.0.0.1"), 53};
  auto client =
      TRPClient::Create("127.0.0.1:" + bridgePort, "process-key", false, 60, nullptr, options);
  // Start runs alongside the test while the tunnel is in use; its future is checked only after the
  // client's Close.
  auto session = test::startTask([client] { return client->Start(); });

  // The tunnel may still be on its way when the first outside connection arrives, so a
  // connection that comes back without an answer is tried again.
  std::string answer;
  // At most 50 tries with 100 ms between them, so the pauses add up to about five seconds before
  // the test gives up.
  for (int attempt = 0; attempt < 50 && answer.empty(); ++attempt) {
    answer = runTask([&]() -> asio::awaitable<std::string> {
      auto outside =
          co_await TcpStream::Dial(co_await asio::this_coro::executor, "127.0.0.1", publicPort);
      if (!outside) co_return "";
      const std::string hello = "hello";
      co_await outside.value()->Write(asio::buffer(hello));
      std::array<char, 64> buffer{};
      // Ten bytes are the whole answer: five for "echo:" and five for "hello". A shorter one makes
      // ReadFull report an error, which becomes an empty string and leads to another try.
      auto read = co_await ReadFull(*outside.value(), asio::buffer(buffer.data(), 10));
      outside.value()->Close();
      co_return read.err ? "" : std::string(buffer.data(), read.n);
    });
    if (answer.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(answer, "echo:hello");

  client->Close();
  // Closing the client must make Start return, which is checked while the server is still running.
  EXPECT_EQ(session.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  target.value()->Close();
  kill(child.pid, SIGTERM);
  EXPECT_EQ(waitExit(child), 0);
}

// Scripts match these texts: one line naming the argument, then the usage, exit status 2.
TEST(TestServerProcessTest, BadArgumentsExitWithStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"--vkey", "k"}, "missing --bridge"},
      {{"--bridge", "127.0.0.1:0"}, "missing --vkey"},
      {{"--bridge", "127.0.0.1:0", "--vkey"}, "missing value for --vkey"},
      {{"--bridge", "127.0.0.1:0", "--vkey", "k", "--bogus"}, "unknown argument --bogus"},
      {{"--bridge", "no-port", "--vkey", "k"},
       "--bridge: address no-port: missing port in address"},
      {{"--bridge", "127.0.0.1:0", "--vkey", "k", "--cert", "c.pem"},
       "--cert and --key go together"},
      {{"--bridge", "127.0.0.1:0", "--vkey", "k", "--cert", "c.pem", "--key", "k.pem"},
       "--cert and --key need --tls"},
      {{"--bridge", "127.0.0.1:0", "--vkey", "k", "--tls", "--cert", "/nonexistent/c.pem", "--key",
        "k.pem"},
       "cannot read /nonexistent/c.pem"},
      {{"--bridge", "127.0.0.1:0", "--vkey", "k", "--tcp", "8080"},
       "--tcp wants PUBLIC=TARGET, not 8080"},
      {{"--bridge", "127.0.0.1:0", "--vkey", "k", "--udp", "8080="},
       "--udp wants PUBLIC=TARGET, not 8080="},
      {{"--bridge", "127.0.0.1:0", "--vkey", "k", "--proxy-protocol", "v1"},
       "--proxy-protocol takes V1 or V2"},
  };
  for (const auto& c : cases) {
    // Each case starts its own process, which must end by itself: no signal is sent.
    Child child = launch(c.args);
    EXPECT_EQ(readLine(child.err), "vxc-testserver: " + c.error + "\n");
    // rfind with position 0 matches only at the start of the line, so whatever follows this part
    // of the usage text may change freely.
    EXPECT_EQ(readLine(child.err).rfind("usage: vxc-testserver --bridge HOST:PORT", 0), 0u)
        << c.error;
    EXPECT_EQ(waitExit(child), 2) << c.error;
  }
}

}  // namespace
}  // namespace vex
