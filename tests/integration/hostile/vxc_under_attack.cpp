// The client process under attack and the measures taken of it.
#include "integration/hostile/vxc_under_attack.hpp"

#include "common/engine.hpp"
#include "support/quick_start_text.hpp"
#include "support/run_task.hpp"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>

namespace vex::hostile {
namespace {

namespace fs = std::filesystem;

// Each server has its own key, and the constructor's profile list pairs that key with the same
// server's bridge address, so the two profiles can't be mixed up.
constexpr std::string_view kKey = "hostile-peer-verify-key";
constexpr std::string_view kBystanderKey = "bystander-verify-key";

// Aborts the whole test program when a server can't start, so callers may use the returned pointer
// without checking it.
std::shared_ptr<testserver::TestServer> startServer(testserver::ServerOptions options) {
  auto server = testserver::TestServer::Start(engine().executor(), std::move(options));
  if (!server) {
    std::fprintf(stderr, "hostile: test server: %s\n", server.error().message().c_str());
    std::abort();
  }
  return server.value();
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" stands
// twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

}  // namespace

// The environment is read at each call. A value that is set has to begin with a number, because
// std::stoull throws on text it can't convert, an empty value included.
std::size_t floodFrames() {
  if (const char* frames = std::getenv("VEX_HOSTILE_FRAMES")) return std::stoull(frames);
  return 200000;
}

// Returns 0 when the status file can't be read or has no VmRSS line, as for a process that has
// ended. Callers can't tell that apart from a real measurement.
std::size_t residentBytesOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // rfind with position 0 matches only at the start of the line. stoull skips the blanks after
    // the six-character label and stops before the unit; the kernel counts in kB, so "VmRSS: 2048
    // kB" gives 2097152 bytes.
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// The folder has one entry per open descriptor, named by its number. The result is 0 when the
// folder can't be opened, for instance because the process is gone.
std::size_t openDescriptorsOf(pid_t pid) {
  std::size_t count = 0;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      // Leaves out "." and "..", which are not descriptors.
      if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(dir);
  }
  return count;
}

// The thread starts in the body, when pid_, peak_ and stop_ are already initialised. It is the
// only writer of peak_, so a separate load and store are enough to raise it. Once the process has
// gone the samples are 0 and the peak stays as it was. A spike shorter than the pause between
// samples can be missed.
ResidentPeak::ResidentPeak(pid_t pid) : pid_(pid) {
  sampler_ = std::thread([this] {
    while (!stop_.load()) {
      const std::size_t now = residentBytesOf(pid_);
      if (now > peak_.load()) peak_.store(now);
      std::this_thread::sleep_for(1ms);
    }
  });
}

// The flag has to be set before the join, or the loop would not end. Without the join, destroying
// a running std::thread would terminate the program.
ResidentPeak::~ResidentPeak() {
  stop_.store(true);
  sampler_.join();
}

// The order matters: both servers must be up before their addresses can be imported, and both
// imports must be done before the client runs. The process id in the folder's name keeps test
// programs running at the same time apart; remove_all clears what an earlier run with the same id
// left.
VxcUnderAttack::VxcUnderAttack(const std::string& name)
    : root_(fs::temp_directory_path() /
            ("vxc-hostile-" + name + "-" + std::to_string(::getpid()))) {
  fs::remove_all(root_);
  fs::create_directories(root_ / "home");
  testserver::ServerOptions hostile;
  hostile.verifyKey = std::string(kKey);
  hostile.rawTunnel = raw_->handler();
  server_ = startServer(std::move(hostile));
  testserver::ServerOptions honest;
  honest.verifyKey = std::string(kBystanderKey);
  honest.publicPorts.push_back({.target = echo_.address()});
  bystander_ = startServer(std::move(honest));

  // HOME and XDG_CONFIG_HOME both lead into the scratch folder, which keeps the client away from
  // the configuration of whoever runs the tests.
  const std::string home = (root_ / "home").string();
  const std::vector<std::string> env{"HOME=" + home, "XDG_CONFIG_HOME=" + home};
  const std::string config = (root_ / "config").string();
  const std::pair<std::string, std::string> profiles[] = {
      {server_->bridgeAddress(), std::string(kKey)},
      {bystander_->bridgeAddress(), std::string(kBystanderKey)}};
  // The imports share one config folder and run one after the other, each waited for before the
  // next begins.
  for (const auto& [addr, key] : profiles) {
    test::ChildProcess import(
        VEX_VXC_PATH,
        {"import", test::quickStartCommand("profile " + key, addr, key), "--config-dir", config},
        root_ / "import", env);
    if (import.wait(20s) != 0) {
      std::fprintf(stderr, "hostile: vxc import: %s\n", import.err().c_str());
      std::abort();
    }
  }
  vxc_ = std::make_unique<test::ChildProcess>(
      VEX_VXC_PATH,
      std::vector<std::string>{"run", "--all", "--config-dir", config, "--log-dir",
                               (root_ / "logs").string()},
      root_ / "vxc", env);
}

// The client goes first, so that it neither reconnects while the servers stop nor writes into the
// folder being removed. The error_code overload keeps a failed removal from throwing out of the
// destructor.
VxcUnderAttack::~VxcUnderAttack() {
  vxc_.reset();  // killed and reaped
  raw_->resumeReading();
  server_->Stop();
  bystander_->Stop();
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

// The second wait has no time limit to spend, so it just asks whether a second tunnel has already
// come, which would mean that the session had to reconnect. After that, 1 MiB (1 << 20 bytes) must
// travel through the public port to the echo target and back.
bool VxcUnderAttack::bystanderUndisturbed() {
  if (!bystander_->waitForTunnels(1, 30s) || bystander_->waitForTunnels(2, 0ms)) return false;
  auto outside =
      test::runTask([this] { return e2e::dialOutside(bystander_->publicAddrs()[0].String()); });
  if (!outside) return false;
  return test::runTask(
      [stream = outside.value()] { return e2e::roundTrip(stream, e2e::pattern(1 << 20, 7)); });
}

// The ping's text carries the number, "tunnel 2" for the second connection, so each tunnel is
// probed with a text of its own.
bool VxcUnderAttack::waitTunnel(int count) {
  return raw_->waitAttached(30s, count) && raw_->pingPong("tunnel " + std::to_string(count));
}

std::string VxcUnderAttack::output() const {
  return vxc_->out() + vxc_->err() + test::contentsOf(root_ / "logs" / "vxc-gui.log");
}

// Reads the whole log again at each call and counts matching text, not whole lines, so a fragment
// of a message is enough.
std::size_t VxcUnderAttack::logged(const std::string& line) const {
  return occurrences(test::contentsOf(root_ / "logs" / "vxc-gui.log"), line);
}

// A line logged before the call satisfies it at once. To wait for a further occurrence, compare
// logged() with an earlier count instead.
bool VxcUnderAttack::waitLogged(const std::string& line, std::chrono::milliseconds limit) const {
  return test::eventually([&] { return logged(line) > 0; }, limit);
}

// An Error converts to true when there is one, so a failed send returns false here without
// waiting.
bool VxcUnderAttack::open(std::int32_t id) {
  Bytes frame;
  RawTunnel::frame(frame, mux::flagOpen, id);
  if (raw_->send(frame)) return false;
  return raw_->waitFor([id](const SeenState& s) {
    auto found = s.streams.find(id);
    return found != s.streams.end() && found->second.openOk;
  });
}

// True means that the client accepted the stream and the link was sent. It does not wait for the
// dial, so it says nothing about whether the target was reached.
bool VxcUnderAttack::openTo(std::int32_t id, const std::string& target) {
  if (!open(id)) return false;
  Link link;
  link.ConnType = "tcp";
  link.Host = target;
  Bytes record;
  RawTunnel::linkRecord(record, id, link);
  return !raw_->send(record);
}

bool VxcUnderAttack::laterStreamWorks(std::int32_t id) {
  if (!openTo(id, echo_.address())) return false;
  const std::string hello = "a later stream";
  Bytes data;
  RawTunnel::data(data, id,
                  std::span(reinterpret_cast<const std::uint8_t*>(hello.data()), hello.size()));
  if (raw_->send(data)) return false;
  // The echo may come back in pieces, so this waits for at least the 14 bytes of the text, not for
  // the first data.
  const bool echoed = raw_->waitFor([&](const SeenState& s) {
    auto found = s.streams.find(id);
    return found != s.streams.end() && found->second.data.size() >= hello.size();
  });
  // The close is sent even when the echo didn't arrive, so a failed check still tries to end its
  // stream. The final comparison takes all data received on the stream, so surplus bytes fail it
  // as well.
  const Bytes back = raw_->stream(id).data;
  Bytes close;
  RawTunnel::frame(close, mux::flagClose, id);
  if (raw_->send(close)) return false;
  const bool closed = raw_->waitFor([id](const SeenState& s) {
    auto found = s.streams.find(id);
    return found != s.streams.end() && found->second.closed;
  });
  return echoed && closed && std::string(back.begin(), back.end()) == hello;
}

}  // namespace vex::hostile
