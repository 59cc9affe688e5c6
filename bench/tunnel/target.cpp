// The target: echo, sink and source connections.
#include "target.hpp"

#include "net.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace tunnelbench {
namespace {

// Accepts connections without end and gives each a detached thread, which reads a header of one
// mode byte and a 64-bit count and then echoes, swallows or produces bytes. That thread owns the
// descriptor and closes it however the exchange ended; the accept loop closes it only when no
// thread could be created.
constexpr std::size_t kChunk = 256 * 1024;

void echoUntilEnd(int fd) {
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0 || !writeAll(fd, buffer.data(), static_cast<std::size_t>(n))) return;
  }
}

void serveOne(int fd) {
  std::uint8_t header[kHeaderSize];
  if (readAll(fd, header, sizeof header)) {
    std::uint64_t count = 0;
    // The count is little-endian whatever the host's byte order: bytes 0, 1 and then six zeros
    // give 256.
    for (int i = 0; i < 8; ++i) count |= std::uint64_t{header[1 + i]} << (8 * i);
    switch (header[0]) {
      case 'E':
        echoUntilEnd(fd);
        break;
      case 'U': {
        std::vector<char> buffer(kChunk);
        bool ok = true;
        while (ok && count > 0) {
          // Never asks for more than is still due: a count of 300000 allows 262144 bytes at first,
          // and 37856 once those have all arrived.
          const std::size_t n = std::min<std::uint64_t>(count, buffer.size());
          const ssize_t got = ::recv(fd, buffer.data(), n, 0);
          ok = got > 0;
          if (ok) count -= static_cast<std::uint64_t>(got);
        }
        const char ack = 'k';
        // The acknowledgement goes out only after the full count has arrived, at once for a count
        // of 0; an early end or an error skips it.
        if (ok && writeAll(fd, &ack, 1)) drainToEnd(fd);
        break;
      }
      case 'D': {
        std::vector<char> buffer(kChunk, 'd');
        bool ok = true;
        while (ok && count > 0) {
          const std::size_t n = std::min<std::uint64_t>(count, buffer.size());
          ok = writeAll(fd, buffer.data(), n);
          count -= n;
        }
        if (ok) drainToEnd(fd);
        break;
      }
      default:
        break;
    }
  }
  ::close(fd);
}

void* connectionThread(void* fd) {
  // The descriptor travels in the pointer's own value, so the thread never refers to the accept
  // loop's local variable.
  serveOne(static_cast<int>(reinterpret_cast<std::intptr_t>(fd)));
  return nullptr;
}

}  // namespace

void serveTargets(int listener) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Ten thousand idle connections each hold a thread; a small stack keeps that cheap.
  pthread_attr_setstacksize(&attr, 128 * 1024);
  // No one joins these threads; detached, they give back their stacks when they end.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    pthread_t thread;
    if (pthread_create(&thread, &attr, connectionThread,
                       reinterpret_cast<void*>(static_cast<std::intptr_t>(fd))) != 0) {
      std::fprintf(stderr, "target: no thread for a connection\n");
      ::close(fd);
    }
  }
}

}  // namespace tunnelbench
