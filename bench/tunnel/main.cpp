// tunnel_bench: the whole tunnel (outside party → vxc-testserver → vxc → target) against a
// direct loopback connection to the same target and against an OpenSSH reverse tunnel,
// all measured in one run. Prints Markdown tables of the medians and their ratios.
//
//   tunnel_bench --vxc PATH --testserver PATH [--quick] [--repetitions N] [--idle N]
//                [--ssh-idle N] [--phases LIST] [--sshd PATH] [--ssh PATH] [--ssh-keygen PATH]
//                [--perf DIR]
//
// LIST names the phases to run, comma-separated (all by default): memory, up1, down1, up8,
// rtt, open1, open32. --idle is the count of idle streams held open through vxc (10,000 by
// default); --ssh-idle the count held through ssh -R (2,000 by default: ssh opens each new
// forwarded connection more slowly the more it holds, about 7 per second at 7,000).
// The throughput phases also give the CPU seconds per GB of each tunnel's two processes, and
// up1 their thread context switches per 4085-byte frame. --perf DIR adds, when up1 runs, one
// more one-stream upload per tunnel of ours with both processes under `perf record -g` (the
// data and reports go to DIR) and prints the share of samples in futex and scheduler symbols.
#include "cpu.hpp"
#include "cpu_cost.hpp"
#include "load.hpp"
#include "net.hpp"
#include "process.hpp"
#include "profile.hpp"
#include "programs.hpp"
#include "ssh_tunnel.hpp"
#include "summary.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tunnelbench;

struct Options {
  tunnelbench::TunnelPrograms programs;
  SshPaths ssh;
  int repetitions = 3;
  int idle = 10000;
  int sshIdle = 2000;
  bool quick = false;
  std::string phases = "memory,up1,down1,up8,rtt,open1,open32";
  std::string perfDir;  // empty: no profile
  std::string perf = "/usr/bin/perf";

  bool runs(const std::string& phase) const {
    return ("," + phases + ",").find("," + phase + ",") != std::string::npos;
  }
};

constexpr const char* kUsage =
    "usage: tunnel_bench --vxc PATH --testserver PATH [--quick] [--repetitions N] [--idle N] "
    "[--ssh-idle N] [--phases LIST] [--sshd PATH] [--ssh PATH] [--ssh-keygen PATH] "
    "[--perf DIR]\n";

Options parse(vex::CommandLine& line) {
  Options o;
  std::string name;
  while (line.next(name)) {
    if (tunnelbench::readTunnelProgram(line, name, o.programs)) continue;
    if (name == "--sshd") {
      o.ssh.sshd = line.value();
    } else if (name == "--ssh") {
      o.ssh.ssh = line.value();
    } else if (name == "--ssh-keygen") {
      o.ssh.keygen = line.value();
    } else if (name == "--repetitions") {
      o.repetitions = std::max(1, std::atoi(line.value().c_str()));
    } else if (name == "--idle") {
      o.idle = std::max(1, std::atoi(line.value().c_str()));
    } else if (name == "--ssh-idle") {
      o.sshIdle = std::max(1, std::atoi(line.value().c_str()));
    } else if (name == "--phases") {
      o.phases = line.value();
    } else if (name == "--perf") {
      o.perfDir = line.value();
    } else if (name == "--quick") {
      o.quick = true;
    } else {
      line.fail("unknown option " + name);
    }
  }
  tunnelbench::requireTunnelPrograms(line, o.programs);
  return o;
}

// Ten thousand idle streams need more descriptors than the usual soft limit.
void raiseDescriptorLimit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  rlimit wanted{std::max<rlim_t>(limit.rlim_max, 65536), std::max<rlim_t>(limit.rlim_max, 65536)};
  if (::setrlimit(RLIMIT_NOFILE, &wanted) != 0) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  ::getrlimit(RLIMIT_NOFILE, &limit);
  std::printf("descriptor limit: %llu\n", static_cast<unsigned long long>(limit.rlim_cur));
}

// One way from the outside party to the target.
struct Path {
  std::string name;
  std::uint16_t port = 0;
  pid_t clientSide = -1;  // the process that dials the target (vxc, ssh)
  pid_t serverSide = -1;  // the process the outside party connects to (vxc-testserver, sshd)
  std::string tag;        // a short name for the files of a tunnel of ours; empty otherwise
};

struct OurTunnel {
  Child server;
  Child client;
  std::uint16_t port = 0;
};

OurTunnel startOurTunnel(const Options& o, const std::string& dir, std::uint16_t target, bool tls) {
  OurTunnel t;
  const std::string name = tls ? "tls" : "plain";
  const std::string bridge = "127.0.0.1:" + std::to_string(freePort());
  const std::uint16_t port = freePort();
  const std::string key = "bench-" + name;
  std::vector<std::string> server = {
      o.programs.testserver,
      "--bridge",
      bridge,
      "--vkey",
      key,
      "--tcp",
      "127.0.0.1:" + std::to_string(port) + "=127.0.0.1:" + std::to_string(target)};
  std::vector<std::string> client = {o.programs.vxc, "run", "--server", bridge, "--vkey", key};
  if (tls) {
    server.push_back("--tls");
    client.push_back("--tls");
  }
  t.server = Child::start(server, dir + "/testserver-" + name + ".log");
  // The client's configuration and logs stay in the run's directory.
  const std::string home = dir + "/vxc-" + name;
  std::filesystem::create_directories(home);
  t.client = Child::start(client, dir + "/vxc-" + name + ".log",
                          {"XDG_CONFIG_HOME=" + home, "HOME=" + home});
  if (waitForEcho(port, 30)) {
    t.port = port;
  } else {
    std::fprintf(stderr, "the %s tunnel did not come up; see %s\n", name.c_str(), dir.c_str());
  }
  return t;
}

// Figures of one metric per path, over the repetitions.
using Samples = std::map<std::string, std::vector<double>>;

void sleepFor(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// One table row per path: the median and its ratios against direct loopback and ssh -R.
void printTable(const char* title, const char* unit, const Samples& samples,
                const std::vector<Path>& paths, double scale, bool lowerIsBetter) {
  if (samples.empty()) return;
  std::printf("\n### %s\n\n| Path | %s | vs direct | vs ssh -R |\n|---|---|---|---|\n", title,
              unit);
  const double direct =
      median(samples.count("direct") ? samples.at("direct") : Samples::mapped_type{});
  const double ssh =
      median(samples.count("ssh -R") ? samples.at("ssh -R") : Samples::mapped_type{});
  for (const Path& p : paths) {
    if (!samples.count(p.name)) continue;
    const double m = median(samples.at(p.name));
    // A ratio above 1 always reads "better than the baseline".
    const std::string vsDirect = lowerIsBetter ? ratio(direct, m) : ratio(m, direct);
    const std::string vsSsh = lowerIsBetter ? ratio(ssh, m) : ratio(m, ssh);
    std::printf("| %s | %s | %s | %s |\n", p.name.c_str(),
                withRepetitions(samples.at(p.name), scale, 1).c_str(), vsDirect.c_str(),
                vsSsh.c_str());
  }
  std::fflush(stdout);
}

// Bytes per second of one throughput measurement on `p`, adding what it cost the path's two
// processes to `cost` under `phase`.
double measuredThroughput(const Path& p, const char* phase, int streams, std::uint64_t perStream,
                          char mode, CpuCost& cost) {
  const CpuUsage client = cpuUsage(p.clientSide);
  const CpuUsage server = cpuUsage(p.serverSide);
  const double rate = throughput(p.port, streams, perStream, mode);
  if (p.clientSide >= 0 && rate > 0) {
    cost.add(phase, p.name, cpuUsage(p.clientSide) - client, cpuUsage(p.serverSide) - server,
             static_cast<double>(perStream) * streams);
  }
  return rate;
}

// One more one-stream upload per tunnel of ours with both its processes under perf record,
// and the share of their samples spent in futex and scheduler symbols.
void profileUpload(const Options& o, const std::vector<Path>& paths, std::uint64_t bytes) {
  std::error_code failed;
  std::filesystem::create_directories(o.perfDir, failed);
  if (failed) {
    std::fprintf(stderr, "cannot make %s: %s\n", o.perfDir.c_str(), failed.message().c_str());
    return;
  }
  std::printf(
      "\n### Profile: one more upload of one stream per tunnel, both processes under perf "
      "record -g\n\n"
      "Share of each process's samples in futex symbols (futex syscalls, pthread_cond_*, lock "
      "waits and wakes) and in scheduler symbols (wake-ups, context switches): where the "
      "sample fell (perf report --no-children --sort sym), and with such a symbol anywhere on "
      "its stack (perf script; futex first). Data and reports in %s.\n\n"
      "| Path | process | MB/s under perf | samples | futex, self | scheduler, self | "
      "futex, on stack | scheduler, on stack | largest, self |\n"
      "|---|---|---|---|---|---|---|---|---|\n",
      o.perfDir.c_str());
  for (const Path& p : paths) {
    if (p.tag.empty()) continue;
    const std::string stem = o.perfDir + "/up1-" + p.tag;
    struct Recorded {
      const char* process;
      std::string data;
      Profile profile;
    };
    Recorded sides[] = {
        {"vxc", stem + "-vxc.data", Profile(o.perf, p.clientSide, stem + "-vxc.data")},
        {"vxc-testserver", stem + "-testserver.data",
         Profile(o.perf, p.serverSide, stem + "-testserver.data")}};
    const double rate = throughput(p.port, 1, bytes, 'U');
    for (Recorded& side : sides) side.profile.finish();
    for (const Recorded& side : sides) {
      const HandOffShare share = handOffShare(o.perf, side.data);
      if (!share.ok) {
        std::printf("| %s | %s | %.1f | perf failed, see %s.* | | | | | |\n", p.name.c_str(),
                    side.process, rate / 1e6, side.data.c_str());
        continue;
      }
      std::printf("| %s | %s | %.1f | %ld | %.1f %% | %.1f %% | %.1f %% | %.1f %% | %s |\n",
                  p.name.c_str(), side.process, rate / 1e6, share.samples, share.futexSelf,
                  share.schedulerSelf, share.futexOnStack, share.schedulerOnStack,
                  share.top.c_str());
    }
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  vex::CommandLine line(argc, argv, 1, "tunnel_bench", kUsage);
  const Options o = parse(line);
  raiseDescriptorLimit();
  char pattern[] = "/tmp/tunnelbench.XXXXXX";
  const char* made = ::mkdtemp(pattern);
  if (!made) line.fail("cannot make a temporary directory");
  const std::string dir = made;

  const int listener = listenLoopback(0);
  const std::uint16_t target = localPort(listener);
  Child targets = Child::forkTarget(listener);
  ::close(listener);

  OurTunnel plain = startOurTunnel(o, dir, target, false);
  OurTunnel tls = startOurTunnel(o, dir, target, true);
  SshTunnel ssh = startSshTunnel(o.ssh, dir, target);

  std::vector<Path> paths = {{"direct", target, -1, -1, ""}};
  if (plain.port) {
    paths.push_back(
        {"vxc (plain bridge)", plain.port, plain.client.pid(), plain.server.pid(), "plain"});
  }
  if (tls.port) {
    paths.push_back({"vxc (TLS bridge)", tls.port, tls.client.pid(), tls.server.pid(), "tls"});
  }
  if (ssh.port) paths.push_back({"ssh -R", ssh.port, ssh.client.pid(), ssh.sshd.pid(), ""});

  // Memory first, while every process is fresh: memory freed by earlier phases would
  // otherwise be reused and hide what the streams cost.
  const int idle = o.quick ? std::min(o.idle, 1000) : o.idle;
  const int sshIdle = o.quick ? std::min(o.sshIdle, 1000) : o.sshIdle;
  struct MemoryRow {
    std::string name;
    double clientKiB, serverKiB;
    long clientBefore, clientAfter, serverBefore, serverAfter;
    int streams;
  };
  std::vector<MemoryRow> memory;
  for (const Path& p : paths) {
    if (p.clientSide < 0 || !o.runs("memory")) continue;
    MemoryRow row{p.name, 0, 0, residentKiB(p.clientSide), 0, residentKiB(p.serverSide), 0, 0};
    IdleConnections open(p.port, p.name == "ssh -R" ? sshIdle : idle);
    sleepFor(1.0);
    row.clientAfter = residentKiB(p.clientSide);
    row.serverAfter = residentKiB(p.serverSide);
    row.streams = std::max(1, open.open());
    row.clientKiB = static_cast<double>(row.clientAfter - row.clientBefore) / row.streams;
    row.serverKiB = static_cast<double>(row.serverAfter - row.serverBefore) / row.streams;
    memory.push_back(row);
    std::fprintf(stderr, "memory: %s done\n", p.name.c_str());
  }
  if (!memory.empty()) {
    double sshClient = 0;
    for (const MemoryRow& row : memory) {
      if (row.name == "ssh -R") sshClient = row.clientKiB;
    }
    std::printf(
        "\n### Resident memory per idle relayed stream\n\n"
        "| Path | streams held | client side (dials the target) | client vs ssh -R | "
        "server side |\n|---|---|---|---|---|\n");
    for (const MemoryRow& row : memory) {
      // Less memory is better: the ratio reads as how many times less than ssh -R.
      std::printf("| %s | %d | %.2f KiB (%ld → %ld KiB) | %s | %.2f KiB (%ld → %ld KiB) |\n",
                  row.name.c_str(), row.streams, row.clientKiB, row.clientBefore, row.clientAfter,
                  ratio(sshClient, row.clientKiB).c_str(), row.serverKiB, row.serverBefore,
                  row.serverAfter);
    }
    std::fflush(stdout);
  }
  sleepFor(2.0);  // let the closed streams drain before the timed phases

  const std::uint64_t single = (o.quick ? 32ull : 512ull) << 20;
  const std::uint64_t perOfEight = (o.quick ? 8ull : 128ull) << 20;
  const int rtts = o.quick ? 2000 : 20000;
  const int opens = o.quick ? 1000 : 10000;
  Samples up1, down1, up8, p50, p99, open1, open32;
  CpuCost cost;
  for (int r = 0; r < o.repetitions; ++r) {
    // Every repetition runs every path, so a change of the machine's load touches all.
    for (const Path& p : paths) {
      if (o.runs("up1")) {
        up1[p.name].push_back(measuredThroughput(p, "up1", 1, single, 'U', cost));
      }
      if (o.runs("down1")) {
        down1[p.name].push_back(measuredThroughput(p, "down1", 1, single, 'D', cost));
      }
      if (o.runs("up8")) {
        up8[p.name].push_back(measuredThroughput(p, "up8", 8, perOfEight, 'U', cost));
      }
      if (o.runs("rtt")) {
        const RoundTrips rt = roundTrips(p.port, rtts, 64);
        p50[p.name].push_back(rt.ok ? rt.p50us : 0);
        p99[p.name].push_back(rt.ok ? rt.p99us : 0);
      }
      if (o.runs("open1")) open1[p.name].push_back(openRate(p.port, 1, opens / 4));
      if (o.runs("open32")) open32[p.name].push_back(openRate(p.port, 32, opens));
      std::fprintf(stderr, "repetition %d: %s done\n", r + 1, p.name.c_str());
    }
  }
  std::printf("\nMedians of %d repetitions (each repetition's figure in brackets).\n",
              o.repetitions);
  printTable("One stream, outside party to target", "MB/s", up1, paths, 1e6, false);
  printTable("One stream, target to outside party", "MB/s", down1, paths, 1e6, false);
  printTable("8 streams at once, outside party to target (all together)", "MB/s", up8, paths, 1e6,
             false);
  printTable("64-byte request/response round trip, p50", "µs", p50, paths, 1, true);
  printTable("64-byte request/response round trip, p99", "µs", p99, paths, 1, true);
  printTable("Stream opens (connect, 1 KiB echo, close), one opener", "opens/s", open1, paths, 1,
             false);
  printTable("Stream opens (connect, 1 KiB echo, close), 32 openers at once", "opens/s", open32,
             paths, 1, false);
  std::vector<std::string> names;
  for (const Path& p : paths) names.push_back(p.name);
  cost.print(names, "ssh -R");
  if (!o.perfDir.empty() && o.runs("up1")) profileUpload(o, paths, single);

  ssh.client.stop();
  ssh.sshd.stop();
  tls.client.stop();
  tls.server.stop();
  plain.client.stop();
  plain.server.stop();
  targets.stop();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}
