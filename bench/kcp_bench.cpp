// KCP over loopback UDP, ours against kcp-go in the same run: both with the peer-to-peer
// session tuning (SetUdpSession) and FEC 150/3, one-way bulk transfer from a dialled
// session to a listener's session, once over plain loopback and once through a relay that
// drops 1 % of the datagrams in each direction (a seeded generator; the relay has a thread of
// its own and reports how busy it was). Also the two GF(2^8) kernels for FEC parity at 150/3:
// plain table code against ISA-L's ec_encode_data with our matrix.
//
// Usage: bench_kcp [path to the kcp-go peer] [MiB per run]
#include "common/engine.hpp"
#include "kcp/listener.hpp"
#include "kcp/reed_solomon.hpp"
#include "kcp/tuning.hpp"
#include "lossy_relay.hpp"
#include "support/run_task.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace vex;
using namespace vex::kcp;
using Clock = std::chrono::steady_clock;
using udp = asio::ip::udp;
using vex::kcp::test::LossyRelay;

// The paths of every run, in this order: plain loopback; the relay passing everything, which
// shows what its extra hop costs by itself; the relay dropping 1 % each way.
struct Path {
  const char* name;
  std::optional<int> relayLoss;  // none: no relay
};
constexpr std::array<Path, 3> kPaths{{
    {"loopback", std::nullopt},
    {"relay, no loss", 0},
    {"relay, 1 % loss each way", 1},
}};

// One transfer: its rate, and how loaded the relay was when there was one.
struct Run {
  double mbps = 0;
  double relayDatagramsPerSecond = 0;
  double relayBusyShare = 0;  // of the relay's running time, spent moving datagrams
};

// A relay for one transfer when the path has one, and its load once stopped.
class OptionalRelay {
 public:
  explicit OptionalRelay(std::optional<int> lossPercent) {
    if (lossPercent) relay_.emplace(*lossPercent);
  }
  bool present() const { return relay_.has_value(); }
  udp::endpoint front() const { return relay_->front(); }
  void start(const udp::endpoint& upstream) {
    started_ = Clock::now();
    relay_->start(upstream);
  }
  void finish(Run& run) {
    if (!relay_) return;
    relay_->stop();
    const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
    run.relayDatagramsPerSecond =
        static_cast<double>(relay_->passed() + relay_->dropped()) / seconds;
    run.relayBusyShare = relay_->busySeconds() / seconds;
  }

 private:
  std::optional<LossyRelay> relay_;
  Clock::time_point started_;
};

template <class Task>
auto run(const Home& home, Task&& task) {
  return vex::test::startTaskOn(home.executor(), std::forward<Task>(task)).get();
}

// One transfer of `bytes` through our sessions.
Run oursOnce(std::size_t bytes, std::optional<int> lossPercent) {
  // Each end on a context of its own, as on two machines (kcp-go's ends use any core).
  const Home listenerHome = engine().place();
  const Home clientHome = engine().place();
  udp::socket socket(listenerHome.executor(),
                     udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  auto listener = ServeConn(std::move(socket), 150, 3).value();
  udp::endpoint to(listener->Addr().ip, listener->Addr().port);
  OptionalRelay relay(lossPercent);
  if (relay.present()) {
    relay.start(to);
    to = relay.front();
  }
  auto client = run(clientHome, [&]() {
                  return DialWithOptions(clientHome.executor(), to.address().to_string(),
                                         std::to_string(to.port()), 150, 3);
                }).value();
  SetUdpSession(*client);
  std::vector<std::uint8_t> chunk(256 * 1024);
  std::minstd_rand rng(7);
  for (auto& b : chunk) b = static_cast<std::uint8_t>(rng());

  // The receiving session stays open until the sender has its one-byte answer, which may
  // need sending again.
  UdpSessionPtr server;
  auto receiving =
      vex::test::startTaskOn(listenerHome.executor(), [&]() -> asio::awaitable<std::size_t> {
        server = (co_await listener->AcceptKCP()).value();
        SetUdpSession(*server);
        std::vector<std::uint8_t> buf(64 * 1024);
        std::size_t got = 0;
        while (got < bytes) {
          auto [n, err] = co_await server->Read(asio::buffer(buf));
          if (err) break;
          got += n;
        }
        const std::uint8_t done = 1;
        co_await server->Write(asio::buffer(&done, 1));
        co_return got;
      });
  const auto start = Clock::now();
  run(clientHome, [&]() -> asio::awaitable<void> {
    for (std::size_t sent = 0; sent < bytes;) {
      const std::size_t n = std::min(chunk.size(), bytes - sent);
      if (co_await client->Write(asio::buffer(chunk.data(), n))) co_return;
      sent += n;
    }
    std::uint8_t ack = 0;
    co_await client->Read(asio::buffer(&ack, 1));
  });
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const std::size_t got = receiving.get();
  if (std::getenv("KCP_BENCH_STATS") != nullptr) {
    const auto st = client->Stats();
    const auto sv = server->Stats();
    std::fprintf(stderr,
                 "loss %d%%: client out %llu retransmits %llu in %llu; server in %llu out %llu "
                 "fecRecovered %llu fecShort %llu; %.1f MB/s\n",
                 lossPercent.value_or(0), (unsigned long long)st.outPackets,
                 (unsigned long long)st.retransmits, (unsigned long long)st.inPackets,
                 (unsigned long long)sv.inPackets, (unsigned long long)sv.outPackets,
                 (unsigned long long)sv.fecRecovered, (unsigned long long)sv.fecShortShards,
                 static_cast<double>(bytes) / seconds / 1e6);
  }
  client->Close();
  server->Close();
  listener->Close();
  Run result;
  relay.finish(result);
  if (got == bytes) result.mbps = static_cast<double>(bytes) / seconds / 1e6;
  return result;
}

// The address of a "127.0.0.1:port" line.
std::optional<udp::endpoint> parseEndpoint(const char* line) {
  unsigned port = 0;
  if (std::sscanf(line, "127.0.0.1:%u", &port) != 1 || port == 0 || port > 65535) {
    return std::nullopt;
  }
  return udp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
}

// One transfer of kcp-go against itself; through the relay the peer first names its listener.
Run kcpGoOnce(const std::string& peer, std::size_t bytes, std::optional<int> lossPercent) {
  OptionalRelay relay(lossPercent);
  std::string command = peer + " bench " + std::to_string(bytes);
  if (relay.present()) command += " 127.0.0.1:" + std::to_string(relay.front().port());
  Run result;
  FILE* out = ::popen(command.c_str(), "r");
  if (out == nullptr) return result;
  bool ready = !relay.present();
  if (!ready) {
    char line[128];
    if (std::fgets(line, sizeof line, out) != nullptr) {
      if (const auto listener = parseEndpoint(line)) {
        relay.start(*listener);
        ready = true;
      }
    }
  }
  if (!ready || std::fscanf(out, "%lf", &result.mbps) != 1) result.mbps = 0;
  ::pclose(out);
  relay.finish(result);
  return result;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class Field>
std::vector<double> field(const std::vector<Run>& runs, Field Run::*member) {
  std::vector<double> v;
  for (const auto& r : runs) v.push_back(r.*member);
  return v;
}

// "  ours   160.3  (runs: ...)".
void printRates(const char* name, const std::vector<Run>& runs) {
  std::printf("  %-6s %6.1f  (runs:", name, median(field(runs, &Run::mbps)));
  for (const auto& r : runs) std::printf(" %.1f", r.mbps);
  std::printf(")\n");
}

void printRelayLoad(const char* name, const std::vector<Run>& runs) {
  const auto busy = field(runs, &Run::relayBusyShare);
  std::printf(
      "  relay under %s: median %.0f datagrams/s, busy %.0f %% of its time (at most %.0f %%)\n",
      name, median(field(runs, &Run::relayDatagramsPerSecond)), 100 * median(busy),
      100 * *std::max_element(busy.begin(), busy.end()));
}

// MB/s of data shards turned into parity, 150 shards of 1392 bytes into 3.
template <class Encode>
double kernelRate(Encode&& encode) {
  constexpr std::size_t len = 1392;
  std::vector<std::vector<std::uint8_t>> data(150, std::vector<std::uint8_t>(len));
  std::vector<std::vector<std::uint8_t>> parity(3, std::vector<std::uint8_t>(len));
  std::minstd_rand rng(3);
  for (auto& d : data) {
    for (auto& b : d) b = static_cast<std::uint8_t>(rng());
  }
  std::vector<const std::uint8_t*> in;
  std::vector<std::uint8_t*> out;
  for (auto& d : data) in.push_back(d.data());
  for (auto& p : parity) out.push_back(p.data());
  constexpr int groups = 2000;
  const auto start = Clock::now();
  for (int i = 0; i < groups; ++i) encode(in, out, len);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return static_cast<double>(groups) * 150 * len / seconds / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string peer = argc > 1 ? argv[1] : VEX_KCP_PEER;
  const std::size_t bytes = (argc > 2 ? std::stoul(argv[2]) : 64) * 1024 * 1024;
  constexpr int runs = 7;

  ReedSolomon rs(150, 3);
  const double table = kernelRate(
      [&](auto& in, auto& out, std::size_t len) { mulTable(rs.parityRows(), in, out, len); });
  std::printf("FEC parity 150/3, data MB/s: table %.0f", table);
  if (haveIsal()) {
    const auto tables = isalTables(rs.parityRows(), 150, 3);
    const double isal =
        kernelRate([&](auto& in, auto& out, std::size_t len) { mulIsal(tables, in, out, len); });
    std::printf(", ISA-L %.0f (%.1fx)", isal, isal / table);
  }
  std::printf("\n");

  // The paths and implementations alternate run by run, so that a change in the machine's
  // load falls on all of them.
  std::vector<std::vector<Run>> ours(kPaths.size()), theirs(kPaths.size());
  for (int i = 0; i < runs; ++i) {
    for (std::size_t p = 0; p < kPaths.size(); ++p) {
      ours[p].push_back(oursOnce(bytes, kPaths[p].relayLoss));
      if (!peer.empty()) theirs[p].push_back(kcpGoOnce(peer, bytes, kPaths[p].relayLoss));
    }
  }
  const auto rate = [](const std::vector<Run>& v) { return median(field(v, &Run::mbps)); };
  std::printf("KCP, %zu MiB one way, median of %d runs, MB/s:\n", bytes >> 20, runs);
  for (std::size_t p = 0; p < kPaths.size(); ++p) {
    std::printf("%s:\n", kPaths[p].name);
    printRates("ours", ours[p]);
    if (!peer.empty()) {
      printRates("kcp-go", theirs[p]);
      std::printf("  ratio ours/kcp-go %.2f\n", rate(ours[p]) / rate(theirs[p]));
    }
    if (p == 0) continue;
    std::printf("  against loopback: ours %.2f", rate(ours[p]) / rate(ours[0]));
    if (!peer.empty()) std::printf(", kcp-go %.2f", rate(theirs[p]) / rate(theirs[0]));
    std::printf("\n");
    printRelayLoad("ours", ours[p]);
    if (!peer.empty()) printRelayLoad("kcp-go", theirs[p]);
  }
  engine().stop();
  return 0;
}
