// KCP over loopback UDP, ours against kcp-go in the same run: both with the peer-to-peer
// session tuning (SetUdpSession) and FEC 150/3, one-way bulk transfer from a dialled
// session to a listener's session. Also the two GF(2^8) kernels for FEC parity at 150/3:
// plain table code against ISA-L's ec_encode_data with our matrix.
//
// Usage: bench_kcp [path to the kcp-go peer] [MiB per run]
#include "common/engine.hpp"
#include "kcp/listener.hpp"
#include "kcp/reed_solomon.hpp"
#include "kcp/tuning.hpp"
#include "support/run_task.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace vex;
using namespace vex::kcp;
using Clock = std::chrono::steady_clock;
using udp = asio::ip::udp;

template <class Task>
auto run(Task&& task) {
  return vex::test::startTask(std::forward<Task>(task)).get();
}

// MB/s of one transfer of `bytes` through our sessions.
double oursOnce(std::size_t bytes) {
  udp::socket socket(engine().executor(), udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  auto listener = ServeConn(std::move(socket), 150, 3).value();
  const auto addr = listener->Addr();
  auto client = run([&]() {
                  return DialWithOptions(engine().executor(), addr.ip.to_string(),
                                         std::to_string(addr.port), 150, 3);
                }).value();
  SetUdpSession(*client);
  std::vector<std::uint8_t> chunk(256 * 1024);
  std::minstd_rand rng(7);
  for (auto& b : chunk) b = static_cast<std::uint8_t>(rng());

  auto receiving = vex::test::startTask([&]() -> asio::awaitable<std::size_t> {
    auto server = (co_await listener->AcceptKCP()).value();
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
  run([&]() -> asio::awaitable<void> {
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
    std::fprintf(stderr, "client: out %llu retransmits %llu in %llu inErrors %llu\n",
                 (unsigned long long)st.outPackets, (unsigned long long)st.retransmits,
                 (unsigned long long)st.inPackets, (unsigned long long)st.inErrors);
  }
  client->Close();
  listener->Close();
  if (got != bytes) return 0;
  return static_cast<double>(bytes) / seconds / 1e6;
}

double kcpGoOnce(const std::string& peer, std::size_t bytes) {
  const std::string command = peer + " bench " + std::to_string(bytes);
  FILE* out = ::popen(command.c_str(), "r");
  if (out == nullptr) return 0;
  double mbps = 0;
  if (std::fscanf(out, "%lf", &mbps) != 1) mbps = 0;
  ::pclose(out);
  return mbps;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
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
  constexpr int runs = 5;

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

  std::vector<double> ours, theirs;
  for (int i = 0; i < runs; ++i) {
    ours.push_back(oursOnce(bytes));
    if (!peer.empty()) theirs.push_back(kcpGoOnce(peer, bytes));
  }
  std::printf("KCP loopback, %zu MiB one way, median of %d runs, MB/s:\n", bytes >> 20, runs);
  std::printf("  ours   %.1f  (runs:", median(ours));
  for (double v : ours) std::printf(" %.1f", v);
  std::printf(")\n");
  if (!theirs.empty()) {
    std::printf("  kcp-go %.1f  (runs:", median(theirs));
    for (double v : theirs) std::printf(" %.1f", v);
    std::printf(")\n  ratio ours/kcp-go %.2f\n", median(ours) / median(theirs));
  }
  engine().stop();
  return 0;
}
