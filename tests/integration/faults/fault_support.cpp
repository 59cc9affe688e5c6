// Sockets and process measures of the fault tests.
#include "integration/faults/fault_support.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace vex::faults {
namespace {

// Port and address are stored in network byte order, as the socket calls expect. Port 0 asks bind
// for a free port, which portOf then reads back.
sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

Fd tcpSocket() {
  Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  return socket;
}

// Waits until `socket` is ready for `events`; false when the limit passed first.
bool ready(const Fd& socket, short events, std::chrono::milliseconds limit) {
  // poll reports errors and hang-ups even when not asked for, so a true result may mean a broken
  // connection; the send or recv that follows tells which.
  pollfd entry{socket.get(), events, 0};
  for (;;) {
    const int n = ::poll(&entry, 1, static_cast<int>(limit.count()));
    // A signal restarts the wait with the full limit, not with what was left of it.
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

}  // namespace

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

Fd& Fd::operator=(Fd&& other) noexcept {
  // Without this check a self-move would close the descriptor and then keep its stale number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    // release() leaves the source at -1, so the descriptor has one owner and is closed once.
    fd_ = other.release();
  }
  return *this;
}

Fd listenLoopback(int receiveBuffer) {
  Fd socket = tcpSocket();
  if (receiveBuffer > 0) {
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  }
  const sockaddr_in address = loopback(0);
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket.get(), 1024) != 0) {
    throw std::runtime_error(std::string("listen: ") + std::strerror(errno));
  }
  return socket;
}

std::uint16_t portOf(const Fd& socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

Fd acceptOne(const Fd& listener, std::chrono::milliseconds limit) {
  if (!ready(listener, POLLIN, limit)) return Fd();
  // A failed accept gives -1, which makes an empty Fd, just as a timeout does.
  return Fd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
}

Fd dialLoopback(std::uint16_t port, int sendBuffer) {
  Fd socket = tcpSocket();
  if (sendBuffer > 0) {
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
  }
  const sockaddr_in address = loopback(port);
  // A refused connection comes back as an empty Fd for the caller to test; only failing to create
  // a socket throws.
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return Fd();
  }
  return socket;
}

bool sendAll(const Fd& socket, const std::uint8_t* data, std::size_t size,
             std::chrono::milliseconds limit, std::atomic<std::uint64_t>* progress) {
  while (size > 0) {
    // The limit covers each wait rather than the whole transfer, so a slow but moving peer can
    // take longer in total.
    if (!ready(socket, POLLOUT, limit)) return false;
    // MSG_DONTWAIT keeps a large send on this blocking socket from waiting past the limit once the
    // buffer fills. MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE
    // that would kill the process.
    const ssize_t n = ::send(socket.get(), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    if (progress) progress->fetch_add(static_cast<std::uint64_t>(n));
  }
  return true;
}

bool sendText(const Fd& socket, std::string_view text) {
  return sendAll(socket, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

Bytes receive(const Fd& socket, std::size_t size, std::chrono::milliseconds limit) {
  Bytes bytes(size);
  std::size_t got = 0;
  while (got < size) {
    if (!ready(socket, POLLIN, limit)) break;
    const ssize_t n = ::recv(socket.get(), bytes.data() + got, size - got, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Cut to what came, so a short result is how the caller learns of an early end.
  bytes.resize(got);
  return bytes;
}

Bytes receiveSome(const Fd& socket, End& end, std::size_t max, std::chrono::milliseconds limit) {
  Bytes bytes(max);
  for (;;) {
    if (!ready(socket, POLLIN, limit)) {
      end = End::timeout;
      return {};
    }
    const ssize_t n = ::recv(socket.get(), bytes.data(), max, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) {
      // `end` is written only when no bytes are returned; any receive error counts as a reset.
      end = n == 0 ? End::eof : End::reset;
      return {};
    }
    bytes.resize(static_cast<std::size_t>(n));
    return bytes;
  }
}

Bytes receiveToEnd(const Fd& socket, End& end, std::chrono::milliseconds limit) {
  Bytes all;
  for (;;) {
    const Bytes some = receiveSome(socket, end, 1 << 20, limit);
    // Bytes read before a reset or timeout are still returned, with `end` set by the last
    // receiveSome.
    if (some.empty()) return all;
    all.insert(all.end(), some.begin(), some.end());
  }
}

std::uint8_t patternByte(std::uint64_t index, std::uint32_t seed) {
  // A cheap mix of position and seed: neighbouring bytes differ, and so do the same
  // positions of two seeds.
  std::uint64_t x = index * 0x9E3779B97F4A7C15ull + seed;
  x ^= x >> 29;
  x *= 0xBF58476D1CE4E5B9ull;
  // The top byte depends on all lower bits of the product. At index 0, seed 1 gives 0xBF and seed
  // 2 gives 0x7E.
  return static_cast<std::uint8_t>(x >> 56);
}

Bytes patternBytes(std::uint64_t from, std::size_t size, std::uint32_t seed) {
  Bytes bytes(size);
  // Indexing from `from` lets pieces join up: 1000 bytes from 0 and then a piece from 1000 equal
  // one longer run of the same seed.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = patternByte(from + i, seed);
  return bytes;
}

std::size_t openDescriptors() {
  std::size_t count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(dir)) {
      // Skips "." and "..", the entries that are not descriptors.
      if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(dir);
    --count;  // the directory's own descriptor
  }
  return count;
}

std::size_t residentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // stoull skips the padding and stops at the unit, which is in kB: 2048 kB gives 2,097,152
    // bytes.
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

void raiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    // A process may raise its soft limit up to the hard one without privileges.
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace vex::faults
