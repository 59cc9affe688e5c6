// The UDP socket under KCP sessions; see transport.hpp.
#include "kcp/transport.hpp"

#include "common/engine.hpp"
#include "kcp/datagram_batch.hpp"
#include "kcp/fec.hpp"
#include "kcp/kcp.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

namespace vex::kcp {
namespace {

// Also the slot count of the reader's storage. A batch that comes back with fewer than this many
// datagrams is taken as a drained socket, so the reader returns to waiting.
constexpr std::size_t kBatch = 64;                     // datagrams per receive batch
// Counted over the whole transport: all sessions on the socket share this one allowance.
constexpr std::size_t kMaxQueued = 8192;               // datagrams waiting for a writable socket
constexpr std::size_t kReceiveBuffer = kMtuLimit + 1;  // one more byte tells an oversize one

// The system has nothing to give or take right now.
bool wouldBlock(const error_code& ec) {
  return ec == asio::error::would_block || ec == asio::error::try_again ||
         ec == asio::error::interrupted || ec == asio::error::no_buffer_space;
}

// A port unreachable report from an earlier send (Windows reports it as a reset): no reason to
// stop reading.
bool earlierSendFailed(const error_code& ec) {
  return ec == asio::error::connection_refused || ec == asio::error::connection_reset;
}

// Reads byte by byte, so neither alignment nor host byte order matters: bytes 01 02 00 00 give
// 0x0201, or 513. Each byte is widened before its shift because a top byte of 0x80 or more would
// not fit a signed int after 24 places.
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

std::uint32_t nowMs() {
  // Set by the first call, so the clock starts near 0. The 32-bit result wraps after about 49.7
  // days; compare two readings by their difference, not by which is larger.
  static const auto start = std::chrono::steady_clock::now();
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - start)
                                        .count());
}

Transport::Transport(asio::ip::udp::socket socket, bool listening, int dataShards, int parityShards,
                     ListenerOptions options)
    : executor_(socket.get_executor()),
      listening_(listening),
      dataShards_(dataShards),
      parityShards_(parityShards),
      options_(options),
      socket_(std::move(socket)),
      acceptReady_(options.acceptBacklog + 1) {
  error_code ignored;
  // Receives and sends run while mu_ is held, so a blocking call here would stall every session on
  // the socket.
  socket_.non_blocking(true, ignored);
  // Kept once so that localAddr() needs no lock and still answers after the socket has closed.
  if (auto ep = socket_.local_endpoint(ignored); !ignored) {
    local_ = NetAddr{"udp", ep.address(), ep.port()};
  }
}

Transport::~Transport() {
  error_code ignored;
  socket_.close(ignored);
}

void Transport::start() {
  // The reader holds a reference to the transport, so the transport lives at least until
  // readLoop() ends. The transport must already be owned by a shared_ptr.
  spawnOn(executor_,
          [self = shared_from_this()]() -> asio::awaitable<void> { co_await self->readLoop(); });
}

void Transport::setClient(const UdpSessionPtr& session) {
  std::lock_guard lock(mu_);
  // Stored weakly, so the table does not keep the session alive. A transport that is not listening
  // adds no entries in dispatch(), which therefore drops datagrams from other addresses.
  sessions_[session->remoteEndpoint()] = session;
}

NetAddr Transport::localAddr() const {
  return local_;
}

Error Transport::setReadBuffer(int bytes) {
  std::lock_guard lock(mu_);
  error_code ec;
  socket_.set_option(asio::socket_base::receive_buffer_size(bytes), ec);
  return Error(ec);
}

Error Transport::setWriteBuffer(int bytes) {
  std::lock_guard lock(mu_);
  error_code ec;
  socket_.set_option(asio::socket_base::send_buffer_size(bytes), ec);
  return Error(ec);
}

asio::awaitable<void> Transport::readLoop() {
  std::vector<std::uint8_t> storage(kBatch * kReceiveBuffer);
  std::array<ReceivedDatagram, kBatch> received{};
  for (;;) {
    error_code ec;
    {
      std::unique_lock lock(mu_);
      if (socketClosed_) break;
      auto wait =
          socket_.async_wait(asio::socket_base::wait_read, asio::as_tuple(asio::use_awaitable));
      // Released before suspending: a mutex held across the wait would block every sender until a
      // datagram arrived.
      lock.unlock();
      std::tie(ec) = co_await std::move(wait);
    }
    if (ec) {
      failAll(Error(ec));
      break;
    }
    for (;;) {
      BatchOutcome batch;
      {
        std::lock_guard lock(mu_);
        // Leaves only the inner loop; the check at the top of the outer one then ends the reader.
        if (socketClosed_) break;
        batch = receiveDatagrams(socket_, storage, kReceiveBuffer, received);
      }
      if (batch.error) {
        if (wouldBlock(batch.error)) break;
        if (earlierSendFailed(batch.error)) continue;
        failAll(Error(batch.error));
        co_return;
      }
      touched_.clear();
      for (std::size_t i = 0; i < batch.count; ++i) {
        const ReceivedDatagram& datagram = received[i];
        // An oversize datagram is dropped whole, since part of it may be missing. Slots have a
        // fixed width, so datagram i starts at i * kReceiveBuffer whatever the sizes before it.
        if (datagram.truncated || datagram.size > kMtuLimit) continue;
        dispatch(datagram.from,
                 std::span<const std::uint8_t>(storage.data() + i * kReceiveBuffer, datagram.size));
      }
      // Once per session and batch, not per datagram, so ten datagrams for one session lead to one
      // round of answers. Clearing afterwards drops the strong references, which would otherwise
      // keep ended sessions alive while the reader waits.
      for (auto& s : touched_) s->endInput();
      touched_.clear();
      if (batch.count < kBatch) break;
    }
  }
  co_return;
}

void Transport::dispatch(const asio::ip::udp::endpoint& from, std::span<const std::uint8_t> data) {
  // Must come first: the fixed offsets read below rely on this minimum length.
  if (data.size() < kOverhead) return;
  if (options_.onlyFrom && from != *options_.onlyFrom) return;
  // The conversation id and sequence number of the first segment: after the FEC header and
  // size field in a data shard, at the front of a datagram without FEC. Parity carries none.
  const bool fec = dataShards_ > 0 && parityShards_ > 0;
  // Little-endian: 0x34 followed by 0x12 reads as 0x1234. Without FEC these bytes belong to the
  // segment itself, and the value decides which layout is assumed.
  const std::uint16_t type = static_cast<std::uint16_t>(data[4] | (data[5] << 8));
  const bool fecFramed = type == kFecTypeData || type == kFecTypeParity;
  std::uint32_t conv = 0;
  std::uint32_t sn = 0;
  bool convKnown = false;
  if (fecFramed) {
    if (type == kFecTypeData && data.size() >= kFecHeaderSizePlus2 + kOverhead) {
      conv = le32(data.data() + kFecHeaderSizePlus2);
      sn = le32(data.data() + kFecHeaderSizePlus2 + kSnOffset);
      convKnown = true;
    }
  } else {
    conv = le32(data.data());
    sn = le32(data.data() + kSnOffset);
    convKnown = true;
  }

  UdpSessionPtr session;
  UdpSessionPtr replaced;
  bool fresh = false;
  {
    std::lock_guard lock(mu_);
    if (auto it = sessions_.find(from); it != sessions_.end()) {
      // The lock yields a strong reference that keeps the session alive through the calls made
      // after mu_ is released. An expired entry is removed and the address treated as new.
      session = it->second.lock();
      if (!session) {
        sessions_.erase(it);
      } else if (listening_ && !listenerClosed_ && convKnown && conv != session->GetConv() &&
                 sn == 0) {
        // The peer started over from the same address with a new conversation: the old
        // session ends and the new one is served, as kcp-go's listener does. Once the
        // listener is closed nothing new is served, so the live session stays.
        replaced = std::exchange(session, nullptr);
        sessions_.erase(it);
        std::erase(backlog_, replaced);
      }
    }
    if (!session) {
      if (!listening_ || listenerClosed_ || !convKnown) return;
      // A listener with FEC takes new peers only in FEC framing, one without only without.
      if (fec != fecFramed) return;
      // At either limit the datagram is dropped without an answer, and a later one from the same
      // peer may succeed once there is room.
      if (backlog_.size() >= options_.acceptBacklog || sessions_.size() >= options_.maxSessions) {
        return;
      }
      session = UdpSession::make(shared_from_this(), from, conv, dataShards_, parityShards_);
      sessions_[from] = session;
      fresh = true;
    }
  }
  // Session calls are made without mu_, because sessionClosed() and send() take it and it is not
  // recursive. The table already holds the new session by now, so ending the old one cannot leave
  // the address unserved.
  if (replaced) replaced->Close();
  if (fresh) session->start();
  session->input(data.data(), data.size());
  if (std::find(touched_.begin(), touched_.end(), session) == touched_.end()) {
    touched_.push_back(session);
  }
  if (fresh) {
    {
      std::lock_guard lock(mu_);
      // Queued only after its first datagram was fed in, so accept() does not hand out a session
      // that has yet to see any input.
      backlog_.push_back(session);
    }
    acceptReady_.Notify();
  }
}

void Transport::send(const asio::ip::udp::endpoint& to, const Outbox& out) {
  std::lock_guard lock(mu_);
  if (socketClosed_) return;
  std::size_t first = 0;
  std::size_t offset = 0;
  // Sending directly is allowed only when nothing waits; otherwise these datagrams would overtake
  // older ones in the queue.
  if (queue_.empty()) {
    const std::span<const std::size_t> sizes(out.sizes);
    while (first < sizes.size()) {
      const BatchOutcome sent =
          sendDatagrams(socket_, to, std::span<const std::uint8_t>(out.bytes).subspan(offset),
                        sizes.subspan(first));
      if (sent.error) {
        if (wouldBlock(sent.error)) break;
        // Unreachable peers and the like: the datagram is lost, KCP sends it again.
        offset += sizes[first];
        ++first;
        continue;
      }
      // Only part of a batch may be taken. With sizes 100, 200 and 300 and one datagram sent,
      // offset becomes 100 and first 1; if the socket then blocks, the other two are queued from
      // offsets 100 and 300.
      for (std::size_t i = 0; i < sent.count; ++i) offset += sizes[first + i];
      first += sent.count;
    }
  }
  for (; first < out.sizes.size(); ++first) {
    const std::size_t size = out.sizes[first];
    if (queue_.size() < kMaxQueued) {
      // Copied, because the caller's outbox is only borrowed for this call. The offset below
      // advances even for a dropped datagram, or the next one would start at the wrong byte.
      queue_.push_back(Queued{to, std::vector<std::uint8_t>(out.bytes.data() + offset,
                                                            out.bytes.data() + offset + size)});
    }
    offset += size;
  }
  if (!queue_.empty()) waitWritableLocked();
}

void Transport::waitWritableLocked() {
  // At most one wait is outstanding, however many sends find the queue non-empty.
  if (waitingWritable_ || socketClosed_) return;
  waitingWritable_ = true;
  socket_.async_wait(asio::socket_base::wait_write, [self = shared_from_this()](error_code ec) {
    std::lock_guard lock(self->mu_);
    // Cleared before draining, so that drainLocked() can arm a new wait if the socket fills up
    // again.
    self->waitingWritable_ = false;
    if (ec || self->socketClosed_) {
      self->queue_.clear();
      return;
    }
    self->drainLocked();
  });
}

void Transport::drainLocked() {
  while (!queue_.empty()) {
    const Queued& q = queue_.front();
    const std::size_t size = q.data.size();
    // One at a time, since neighbours in the queue may go to different addresses. A would-block
    // leaves the datagram at the front for the next attempt; any other error discards it and moves
    // on.
    const BatchOutcome sent = sendDatagrams(socket_, q.to, q.data, std::span(&size, 1));
    if (sent.error && wouldBlock(sent.error)) {
      waitWritableLocked();
      return;
    }
    queue_.pop_front();
  }
}

asio::awaitable<Result<UdpSessionPtr>> Transport::accept() {
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (listenerClosed_) co_return Error(errc::closed);
      // Looked at before the read error, so sessions that arrived before the socket failed are
      // still handed out.
      if (!backlog_.empty()) {
        auto session = std::move(backlog_.front());
        backlog_.pop_front();
        co_return session;
      }
      if (readError_) co_return readError_;
    }
    // A wake-up is only a hint: another acceptor may have taken the session, or failAll() may have
    // caused it. The loop therefore checks the state again under the lock.
    auto [ec] = co_await acceptReady_.async_wait(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return Error(errc::closed);
  }
}

void Transport::closeListener() {
  std::deque<UdpSessionPtr> unaccepted;
  {
    std::lock_guard lock(mu_);
    if (listenerClosed_) return;
    listenerClosed_ = true;
    // Moved out so that the sessions can be closed without mu_. Sessions already accepted are
    // untouched and keep the socket open.
    unaccepted.swap(backlog_);
  }
  acceptReady_.Shut();
  for (auto& s : unaccepted) s->Close();
  std::lock_guard lock(mu_);
  closeSocketIfUnusedLocked();
}

void Transport::sessionClosed(const UdpSession* session) {
  std::lock_guard lock(mu_);
  if (auto it = sessions_.find(session->remoteEndpoint()); it != sessions_.end()) {
    auto live = it->second.lock();
    // The address may already belong to a successor that dispatch() put in place; the pointer
    // comparison keeps the old session's end from removing it.
    if (!live || live.get() == session) sessions_.erase(it);
  }
  closeSocketIfUnusedLocked();
}

void Transport::closeSocketIfUnusedLocked() {
  if (socketClosed_) return;
  if (listening_ && !listenerClosed_) return;
  // Expired entries do not count as users, so a session destroyed without being erased cannot hold
  // the socket open.
  for (const auto& [ep, weak] : sessions_) {
    if (!weak.expired()) return;
  }
  socketClosed_ = true;
  queue_.clear();
  error_code ignored;
  socket_.close(ignored);
}

void Transport::failAll(const Error& error) {
  std::vector<UdpSessionPtr> live;
  bool closedHere = false;
  {
    std::lock_guard lock(mu_);
    // Closing the socket also ends the reader's wait with an error. The flag tells that ordinary
    // shutdown, reported as closed, from a real socket failure, whose own error is passed on.
    closedHere = socketClosed_;
    if (!readError_) readError_ = error;
    for (auto& [ep, weak] : sessions_) {
      if (auto s = weak.lock()) live.push_back(std::move(s));
    }
  }
  // Wakes a waiting accept(), which then finds readError_ set. The sessions are told after mu_ is
  // released, through strong references gathered under it.
  acceptReady_.Notify();
  for (auto& s : live) s->transportFailed(closedHere ? Error(errc::closed) : error);
}

}  // namespace vex::kcp
