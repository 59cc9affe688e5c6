// The UDP side of KCP sessions: one socket, one reader task that hands datagrams to the
// session of their source address, and a sender that any session may call from any thread.
// A listener's transport makes sessions for new addresses; a client's transport carries one
// session and ignores datagrams from anywhere else.
#pragma once

#include "common/async/notifier.hpp"
#include "common/result.hpp"
#include "kcp/listener.hpp"
#include "kcp/session.hpp"

#include <boost/asio/ip/udp.hpp>
#include <boost/asio/strand.hpp>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace vex::kcp {

// Milliseconds of a process-wide steady clock, wrapping like KCP's timestamps.
std::uint32_t nowMs();

// Datagrams towards one address, packed one after another.
struct Outbox {
  std::vector<std::uint8_t> bytes;
  std::vector<std::size_t> sizes;
  void add(const std::uint8_t* data, std::size_t size) {
    bytes.insert(bytes.end(), data, data + size);
    sizes.push_back(size);
  }
  bool empty() const noexcept { return sizes.empty(); }
  void clear() {
    bytes.clear();
    sizes.clear();
  }
};

class Transport : public std::enable_shared_from_this<Transport> {
 public:
  Transport(asio::ip::udp::socket socket, bool listening, int dataShards, int parityShards,
            ListenerOptions options);
  ~Transport();

  void start();

  // Sends the datagrams in order; those the kernel cannot take at once wait in a bounded
  // queue for the socket to become writable (beyond the bound they are dropped: KCP sends
  // them again).
  void send(const asio::ip::udp::endpoint& to, const Outbox& out);

  // The client session, registered before start().
  void setClient(const UdpSessionPtr& session);

  asio::awaitable<Result<UdpSessionPtr>> accept();
  // Stops accepting and closes sessions not yet accepted.
  void closeListener();
  // A session ended: forget it; the socket closes when nothing uses it any more.
  void sessionClosed(const UdpSession* session);

  NetAddr localAddr() const;
  Error setReadBuffer(int bytes);
  Error setWriteBuffer(int bytes);
  bool listening() const noexcept { return listening_; }
  asio::any_io_executor executor() const { return executor_; }

 private:
  asio::awaitable<void> readLoop();
  void dispatch(const asio::ip::udp::endpoint& from, std::span<const std::uint8_t> data);
  void drainLocked();
  void waitWritableLocked();
  void closeSocketIfUnusedLocked();
  void failAll(const Error& error);

  asio::any_io_executor executor_;
  const bool listening_;
  const int dataShards_;
  const int parityShards_;
  const ListenerOptions options_;
  NetAddr local_;

  // Guards the socket object (so the descriptor is never used after close), the send
  // queue and the session table.
  mutable std::mutex mu_;
  asio::ip::udp::socket socket_;
  bool socketClosed_ = false;
  bool listenerClosed_ = false;
  bool waitingWritable_ = false;
  struct Queued {
    asio::ip::udp::endpoint to;
    std::vector<std::uint8_t> data;
  };
  std::deque<Queued> queue_;
  std::map<asio::ip::udp::endpoint, std::weak_ptr<UdpSession>> sessions_;
  std::deque<UdpSessionPtr> backlog_;
  Notifier acceptReady_;
  // Sessions that took datagrams in the current receive batch (reader task only).
  std::vector<UdpSessionPtr> touched_;
  Error readError_;
};

}  // namespace vex::kcp
