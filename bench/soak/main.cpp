// tunnel_soak: churns streams through vxc-testserver and `vxc run`, both real processes, for
// a given time while restarting the server now and then, and watches the client for leaks.
//
//   tunnel_soak --vxc PATH --testserver PATH [--seconds N] [--restart-every S] [--csv PATH]
//               [--churners N] [--max-bytes N] [--abandon-percent P] [--warmup-seconds W]
//               [--tls] [--crypt] [--compress] [--keep-dir]
//
// Every second the client's resident memory and open descriptors go into the CSV
// (time_s,rss_kib,fds,completed,interrupted,failed). The exit status is 0 when the soak
// passed (see report.cpp for the verdict), 1 when it failed, 2 on bad arguments.
#include "../tunnel/net.hpp"
#include "../tunnel/process.hpp"
#include "../tunnel/programs.hpp"
#include "churn.hpp"
#include "proc_stats.hpp"
#include "report.hpp"
#include "tunnel.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

struct Options {
  tunnelbench::TunnelPrograms programs;
  double seconds = 120;
  double restartEvery = 30;
  double warmupSeconds = -1;  // max(20 s, a fifth of the run) unless given
  std::string csv;
  soak::ChurnOptions churn;
  bool tls = false;
  bool crypt = false;
  bool compress = false;
  bool keepDir = false;
};

constexpr const char* kUsage =
    "usage: tunnel_soak --vxc PATH --testserver PATH [--seconds N] [--restart-every S] "
    "[--csv PATH] [--churners N] [--max-bytes N] [--abandon-percent P] [--warmup-seconds W] "
    "[--tls] [--crypt] [--compress] [--keep-dir]\n";

double positive(const vex::CommandLine& line, const std::string& name, const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || !(value > 0)) {
    line.fail(name + " needs a positive number, not \"" + text + "\"");
  }
  return value;
}

Options parse(vex::CommandLine& line) {
  Options o;
  std::string name;
  while (line.next(name)) {
    if (tunnelbench::readTunnelProgram(line, name, o.programs)) continue;
    if (name == "--seconds") {
      o.seconds = positive(line, name, line.value());
    } else if (name == "--restart-every") {
      o.restartEvery = positive(line, name, line.value());
    } else if (name == "--warmup-seconds") {
      o.warmupSeconds = positive(line, name, line.value());
    } else if (name == "--csv") {
      o.csv = line.value();
    } else if (name == "--churners") {
      o.churn.churners = static_cast<int>(positive(line, name, line.value()));
    } else if (name == "--max-bytes") {
      o.churn.maxBytes = static_cast<std::uint64_t>(positive(line, name, line.value()));
    } else if (name == "--abandon-percent") {
      const int p = std::atoi(line.value().c_str());
      if (p < 0 || p > 100) line.fail("--abandon-percent takes 0 to 100");
      o.churn.abandonPercent = p;
    } else if (name == "--tls") {
      o.tls = true;
    } else if (name == "--crypt") {
      o.crypt = true;
    } else if (name == "--compress") {
      o.compress = true;
    } else if (name == "--keep-dir") {
      o.keepDir = true;
    } else {
      line.fail("unknown option " + name);
    }
  }
  tunnelbench::requireTunnelPrograms(line, o.programs);
  if (o.warmupSeconds < 0) o.warmupSeconds = std::max(20.0, o.seconds / 5);
  if (o.churn.maxBytes < 2) o.churn.maxBytes = 2;
  return o;
}

std::string describeStatus(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "wait status " + std::to_string(status);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace soak;
  vex::CommandLine line(argc, argv, 1, "tunnel_soak", kUsage);
  const Options o = parse(line);

  // The echo target runs in a forked process, started before any thread exists.
  const int listener = tunnelbench::listenLoopback(0);
  if (listener < 0) line.fail("cannot listen on 127.0.0.1");
  const std::uint16_t target = tunnelbench::localPort(listener);
  tunnelbench::Child targets = tunnelbench::Child::forkTarget(listener);
  ::close(listener);

  char pattern[] = "/tmp/vxc-soak.XXXXXX";
  const char* made = ::mkdtemp(pattern);
  if (!made) line.fail("cannot make a temporary directory");
  const std::string dir = made;

  FILE* csv = nullptr;
  if (!o.csv.empty()) {
    csv = std::fopen(o.csv.c_str(), "w");
    if (!csv) line.fail("cannot write " + o.csv);
    std::fprintf(csv, "time_s,rss_kib,fds,completed,interrupted,failed\n");
  }

  const Clock::time_point begin = Clock::now();
  ServerPhase phase(begin);
  SoakTunnel tunnel(
      {o.programs.vxc, o.programs.testserver, dir, target, o.tls, o.crypt, o.compress});
  if (!tunnel.start()) {
    std::fprintf(stderr, "soak: the tunnel did not start; its logs are in %s\n", dir.c_str());
    return 1;
  }
  phase.up();
  ChurnOptions churn = o.churn;
  churn.port = tunnel.publicPort();
  churn.seed = static_cast<std::uint64_t>(::getpid());
  Tally tally;
  Churners churners(churn, phase, tally, begin);

  RunFacts facts;
  facts.churners = churn.churners;
  facts.restartEvery = o.restartEvery;
  facts.warmupSeconds = o.warmupSeconds;
  facts.bridge = std::string(o.tls ? "TLS" : "plain") + " bridge" + (o.crypt ? ", TLS links" : "") +
                 (o.compress ? ", compressed links" : "");
  auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - begin).count(); };
  auto sample = [&] {
    const double at = elapsed();
    const ProcStats stats = readProcStats(tunnel.clientPid());
    if (stats.rssKiB >= 0 && stats.fds >= 0) {
      facts.rss.push_back({at, static_cast<double>(stats.rssKiB)});
      facts.fds.push_back({at, static_cast<double>(stats.fds)});
    }
    if (csv) {
      std::fprintf(csv, "%.1f,%ld,%ld,%ld,%ld,%ld\n", at, stats.rssKiB, stats.fds,
                   tally.completed.load(), tally.interrupted.load(), tally.failed.load());
      std::fflush(csv);
    }
  };

  // One sample a second; after the run's time, up to 30 s more for the last restart's
  // reconnect, so that a restart just before the end is judged too.
  int tick = 0;
  int signalNext = SIGKILL;
  double lastRestart = 0;
  for (;;) {
    std::this_thread::sleep_until(begin + std::chrono::seconds(++tick));
    sample();
    if (!tunnel.clientRunning()) {
      facts.clientProblem = "the client ended during the soak";
      break;
    }
    const double now = elapsed();
    if (now >= o.seconds && (phase.lastProven() || now >= o.seconds + 30)) break;
    if (now < o.seconds && now - lastRestart >= o.restartEvery) {
      phase.down();
      // Alternately a crash (SIGKILL) and an orderly stop (SIGTERM).
      const bool back = tunnel.restartServer(signalNext);
      signalNext = signalNext == SIGKILL ? SIGTERM : SIGKILL;
      lastRestart = elapsed();
      if (!back) {
        facts.harnessProblem = "the test server could not be restarted (see its log)";
        break;
      }
      ++facts.restarts;
      phase.up();
    }
  }
  churners.stop();
  sample();
  facts.seconds = elapsed();
  if (facts.clientProblem.empty()) {
    const int status = tunnel.stopClient();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      facts.clientProblem = "the client did not stop cleanly on SIGTERM: " + describeStatus(status);
    }
  }
  tunnel.stopServer();
  targets.stop();
  if (csv) std::fclose(csv);

  facts.completed = tally.completed;
  facts.interrupted = tally.interrupted;
  facts.unserved = tally.unserved;
  facts.failed = tally.failed;
  facts.corrupted = tally.corrupted;
  facts.abandoned = tally.abandoned;
  facts.mibVerified = static_cast<double>(tally.bytesVerified.load()) / (1 << 20);
  facts.reconnectSeconds = phase.reconnectSeconds();
  const bool passed = judgeAndReport(facts);
  if (passed && !o.keepDir) {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  } else {
    std::printf("logs: %s\n", dir.c_str());
  }
  return passed ? 0 : 1;
}
