// The client process under attack and the measures taken of it.
#include "integration/hostile/vxc_under_attack.hpp"

#include "common/engine.hpp"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>

namespace vex::hostile {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kKey = "hostile-peer-verify-key";

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

}  // namespace

std::size_t floodFrames() {
  if (const char* frames = std::getenv("VEX_HOSTILE_FRAMES")) return std::stoull(frames);
  return 200000;
}

std::size_t residentBytesOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

std::size_t openDescriptorsOf(pid_t pid) {
  std::size_t count = 0;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(dir);
  }
  return count;
}

ResidentPeak::ResidentPeak(pid_t pid) : pid_(pid) {
  sampler_ = std::thread([this] {
    while (!stop_.load()) {
      const std::size_t now = residentBytesOf(pid_);
      if (now > peak_.load()) peak_.store(now);
      std::this_thread::sleep_for(1ms);
    }
  });
}

ResidentPeak::~ResidentPeak() {
  stop_.store(true);
  sampler_.join();
}

VxcUnderAttack::VxcUnderAttack(const std::string& name)
    : root_(fs::temp_directory_path() /
            ("vxc-hostile-" + name + "-" + std::to_string(::getpid()))) {
  fs::remove_all(root_);
  fs::create_directories(root_ / "home");
  testserver::ServerOptions options;
  options.verifyKey = std::string(kKey);
  options.rawTunnel = raw_->handler();
  auto server = testserver::TestServer::Start(engine().executor(), std::move(options));
  if (!server) {
    std::fprintf(stderr, "hostile: test server: %s\n", server.error().message().c_str());
    std::abort();
  }
  server_ = server.value();
  const std::string home = (root_ / "home").string();
  vxc_ = std::make_unique<test::ChildProcess>(
      VEX_VXC_PATH,
      std::vector<std::string>{"run", "--server", server_->bridgeAddress(), "--vkey",
                               std::string(kKey), "--config-dir", (root_ / "config").string(),
                               "--log-dir", (root_ / "logs").string()},
      root_ / "vxc", std::vector<std::string>{"HOME=" + home, "XDG_CONFIG_HOME=" + home});
}

VxcUnderAttack::~VxcUnderAttack() {
  vxc_.reset();  // killed and reaped
  raw_->resumeReading();
  server_->Stop();
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

bool VxcUnderAttack::waitTunnel(int count) {
  return raw_->waitAttached(30s, count) && raw_->pingPong("tunnel " + std::to_string(count));
}

std::string VxcUnderAttack::output() const {
  return vxc_->out() + vxc_->err() + test::contentsOf(root_ / "logs" / "vxc-gui.log");
}

std::size_t VxcUnderAttack::logged(const std::string& line) const {
  return occurrences(test::contentsOf(root_ / "logs" / "vxc-gui.log"), line);
}

bool VxcUnderAttack::waitLogged(const std::string& line, std::chrono::milliseconds limit) const {
  return test::eventually([&] { return logged(line) > 0; }, limit);
}

bool VxcUnderAttack::open(std::int32_t id) {
  Bytes frame;
  RawTunnel::frame(frame, mux::flagOpen, id);
  if (raw_->send(frame)) return false;
  return raw_->waitFor([id](const SeenState& s) {
    auto found = s.streams.find(id);
    return found != s.streams.end() && found->second.openOk;
  });
}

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
  const bool echoed = raw_->waitFor([&](const SeenState& s) {
    auto found = s.streams.find(id);
    return found != s.streams.end() && found->second.data.size() >= hello.size();
  });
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
