// Blocking loopback sockets for the tunnel benchmark: the outside parties and the targets are
// plain threads on plain sockets, so what they cost is the same on every path measured.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tunnelbench {

// The first item on every connection to a target: a mode byte and a little-endian count.
//   'E' echoes every byte until the peer ends.
//   'U' reads `count` bytes, answers one byte, then waits for the end.
//   'D' writes `count` bytes, then waits for the end.
inline constexpr std::size_t kHeaderSize = 9;
void makeHeader(std::uint8_t* into, char mode, std::uint64_t count);

// A connected TCP socket to 127.0.0.1:port with Nagle off, or -1.
int connectLoopback(std::uint16_t port);
// A listening socket on 127.0.0.1:port (0 picks one), or -1.
int listenLoopback(std::uint16_t port);
std::uint16_t localPort(int fd);
// A port that was free a moment ago.
std::uint16_t freePort();

bool writeAll(int fd, const void* data, std::size_t size);
bool readAll(int fd, void* data, std::size_t size);
// Reads and drops bytes until the peer ends or the connection fails.
void drainToEnd(int fd);

}  // namespace tunnelbench
