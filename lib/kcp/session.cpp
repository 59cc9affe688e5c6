// KCP sessions as Streams; see session.hpp. Every protocol step runs under the session's
// mutex; completions are collected there and run after it is released, so a handler that
// starts the next operation at once never finds the mutex held.
#include "kcp/session.hpp"

#include "kcp/datagram_input.hpp"
#include "kcp/fec.hpp"
#include "kcp/kcp.hpp"
#include "kcp/transport.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <cstring>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

namespace vex::kcp {
namespace {

// Bytes one write call queues at most, so one huge write cannot queue unbounded memory.
constexpr std::size_t kWriteSlice = 256 * 1024;

bool isActive(Deadline deadline) {
  return deadline != Deadline{} && deadline > std::chrono::steady_clock::now();
}

// A finished operation whose handler runs once the mutex is released. Move-only on
// purpose: a type-erased handler must never be copied (it would wrap itself).
struct Completion {
  Completion(IoHandler h, error_code e, std::size_t count)
      : handler(std::move(h)), ec(e), n(count) {}
  Completion(Completion&&) noexcept = default;
  Completion(const Completion&) = delete;
  Completion& operator=(const Completion&) = delete;
  IoHandler handler;
  error_code ec;
  std::size_t n;
};

IoHandler take(std::optional<IoHandler>& slot) {
  IoHandler h(std::move(*slot));
  slot.reset();
  return h;
}

void runAll(std::vector<Completion>& done) {
  for (auto& c : done) complete(std::move(c.handler), c.ec, c.n);
  done.clear();
}

}  // namespace

struct SessionState {
  struct Op {
    bool active = false;
    // In an optional: Boost 1.81's move assignment of any_completion_handler recurses.
    std::optional<IoHandler> handler;
    asio::mutable_buffer readBuffer;
    asio::const_buffer writeBuffer;
    std::uint64_t generation = 0;
    Deadline deadline{};

    // Takes on a caller's operation; the generation tells its timer and cancellation from
    // those of earlier operations.
    std::uint64_t begin(IoHandler caller) {
      active = true;
      handler.emplace(std::move(caller));
      return ++generation;
    }
  };

  SessionState(asio::any_io_executor ex, std::uint32_t conv, Kcp::Output output)
      : strand(asio::make_strand(ex)),
        kcp(conv, std::move(output)),
        updateTimer(strand),
        readTimer(strand),
        writeTimer(strand) {}

  std::mutex mu;
  asio::strand<asio::any_io_executor> strand;
  Kcp kcp;
  std::optional<FecEncoder> encoder;
  std::optional<FecDecoder> decoder;
  Outbox outbox;
  Outbox parity;
  bool ackNoDelay = false;
  bool writeDelay = false;
  bool closed = false;
  Error failure;                       // why the session ended, when the transport failed
  std::vector<std::uint8_t> leftover;  // the rest of a message larger than the last read
  std::size_t leftoverPos = 0;
  Op read;
  Op write;
  asio::steady_timer updateTimer;
  asio::steady_timer readTimer;
  asio::steady_timer writeTimer;
  SessionStats stats;
};

UdpSession::UdpSession(Private, std::shared_ptr<Transport> transport,
                       asio::ip::udp::endpoint remote, std::uint32_t conv, int dataShards,
                       int parityShards)
    : executor_(transport->executor()),
      transport_(std::move(transport)),
      remote_(remote),
      conv_(conv) {
  // The output callback runs inside protocol steps, with the mutex held.
  state_ =
      std::make_unique<SessionState>(executor_, conv, [this](std::uint8_t* buf, std::size_t size) {
        auto& st = *state_;
        if (st.encoder) {
          st.encoder->Encode(buf, size,
                             [&st](const std::uint8_t* p, std::size_t n) { st.parity.add(p, n); });
          st.outbox.add(buf, std::min(size, kMtuLimit));
          if (!st.parity.empty()) {
            for (std::size_t i = 0, off = 0; i < st.parity.sizes.size(); ++i) {
              st.outbox.add(st.parity.bytes.data() + off, st.parity.sizes[i]);
              off += st.parity.sizes[i];
            }
            st.parity.clear();
          }
        } else {
          st.outbox.add(buf, size);
        }
      });
  if (dataShards > 0 && parityShards > 0) {
    state_->encoder.emplace(dataShards, parityShards);
    state_->decoder.emplace(dataShards, parityShards);
    state_->kcp.ReserveBytes(static_cast<std::uint32_t>(kFecHeaderSizePlus2));
  }
}

UdpSession::~UdpSession() {
  transport_->sessionClosed(this);
}

std::shared_ptr<UdpSession> UdpSession::make(std::shared_ptr<Transport> transport,
                                             asio::ip::udp::endpoint remote, std::uint32_t conv,
                                             int dataShards, int parityShards) {
  return std::make_shared<UdpSession>(Private{}, std::move(transport), remote, conv, dataShards,
                                      parityShards);
}

namespace {

// Sends what the protocol produced. Called with the mutex held: the transport's own lock
// keeps the datagrams of concurrent sessions apart.
void sendOutbox(SessionState& st, Transport& transport, const asio::ip::udp::endpoint& remote) {
  if (st.outbox.empty()) return;
  st.stats.outPackets += st.outbox.sizes.size();
  transport.send(remote, st.outbox);
  st.outbox.clear();
}

// Serves the pending read from what has arrived, if it can.
void tryRead(SessionState& st, std::vector<Completion>& done) {
  auto& op = st.read;
  if (!op.active) return;
  auto* out = static_cast<std::uint8_t*>(op.readBuffer.data());
  const std::size_t want = op.readBuffer.size();
  std::size_t n = 0;
  if (st.leftoverPos < st.leftover.size()) {
    n = std::min(want, st.leftover.size() - st.leftoverPos);
    std::memcpy(out, st.leftover.data() + st.leftoverPos, n);
    st.leftoverPos += n;
  } else {
    for (;;) {
      const int peek = st.kcp.PeekSize();
      if (peek < 0) break;
      if (static_cast<std::size_t>(peek) <= want) {
        const int got = st.kcp.Recv(std::span<std::uint8_t>(out, want));
        if (got <= 0) continue;  // an empty message: nothing to hand out
        n = static_cast<std::size_t>(got);
      } else {
        st.leftover.resize(static_cast<std::size_t>(peek));
        st.kcp.Recv(st.leftover);
        n = want;
        std::memcpy(out, st.leftover.data(), n);
        st.leftoverPos = n;
      }
      break;
    }
  }
  if (n == 0) {
    if (st.closed) {
      op.active = false;
      st.readTimer.cancel();
      done.emplace_back(take(op.handler),
                        st.failure ? st.failure.code() : make_error_code(errc::closed), 0);
    }
    return;
  }
  op.active = false;
  st.readTimer.cancel();
  done.emplace_back(take(op.handler), error_code{}, n);
}

// Queues the pending write if the windows allow it.
void tryWrite(SessionState& st, Transport& transport, const asio::ip::udp::endpoint& remote,
              std::vector<Completion>& done) {
  auto& op = st.write;
  if (!op.active) return;
  if (st.closed) {
    op.active = false;
    st.writeTimer.cancel();
    done.emplace_back(take(op.handler),
                      st.failure ? st.failure.code() : make_error_code(errc::closed), 0);
    return;
  }
  if (!st.kcp.Writable()) return;
  const auto* in = static_cast<const std::uint8_t*>(op.writeBuffer.data());
  const std::size_t n = std::min(op.writeBuffer.size(), kWriteSlice);
  const std::size_t mss = st.kcp.mss();
  for (std::size_t off = 0; off < n; off += mss) {
    st.kcp.Send(std::span<const std::uint8_t>(in + off, std::min(mss, n - off)));
  }
  if (!st.writeDelay || !st.kcp.Writable()) {
    st.kcp.Flush(nowMs());
    sendOutbox(st, transport, remote);
  }
  op.active = false;
  st.writeTimer.cancel();
  done.emplace_back(take(op.handler), error_code{}, n);
}

}  // namespace

void UdpSession::start() {
  std::lock_guard lock(state_->mu);
  armTickLocked();
}

void UdpSession::armTickLocked() {
  auto& st = *state_;
  if (st.closed) return;
  st.updateTimer.expires_after(std::chrono::milliseconds(st.kcp.interval()));
  st.updateTimer.async_wait([weak = std::weak_ptr<UdpSession>(self())](error_code ec) {
    if (ec) return;
    if (auto s = weak.lock()) s->tick();
  });
}

void UdpSession::tick() {
  auto& st = *state_;
  std::vector<Completion> done;
  {
    std::lock_guard lock(st.mu);
    if (st.closed) return;
    st.kcp.Flush(nowMs());
    sendOutbox(st, *transport_, remote_);
    tryWrite(st, *transport_, remote_, done);
    armTickLocked();
  }
  runAll(done);
}

void UdpSession::input(const std::uint8_t* data, std::size_t size) {
  auto& st = *state_;
  std::lock_guard lock(st.mu);
  if (st.closed) return;
  ++st.stats.inPackets;
  const std::uint32_t now = nowMs();
  // Acknowledgements wait for the end of the batch of datagrams that the transport read
  // together (endInput), so a burst is answered with a few datagrams, not one per segment.
  st.stats.inErrors += static_cast<std::uint64_t>(InputDatagram(
      st.kcp, st.decoder ? &*st.decoder : nullptr, std::span<const std::uint8_t>(data, size), now));
}

void UdpSession::endInput() {
  auto& st = *state_;
  std::vector<Completion> done;
  {
    std::lock_guard lock(st.mu);
    if (st.closed) return;
    if (st.ackNoDelay && st.kcp.AcksPending()) st.kcp.Flush(nowMs(), true);
    sendOutbox(st, *transport_, remote_);
    tryRead(st, done);
    tryWrite(st, *transport_, remote_, done);
  }
  runAll(done);
}

// A read or a write: `attempt` (which also hands the operation its buffer) serves it at once
// when it can. One still pending fails at once on a session whose transport has failed, and
// otherwise waits for input or room under its deadline and the caller's cancellation.
template <class Attempt>
void UdpSession::startOp(Direction direction, IoHandler handler, Attempt attempt) {
  auto& st = *state_;
  std::vector<Completion> done;
  {
    std::lock_guard lock(st.mu);
    auto& op = direction == Direction::read ? st.read : st.write;
    const std::uint64_t generation = op.begin(std::move(handler));
    attempt(st, done);
    if (op.active) {
      if (st.failure) {
        op.active = false;
        done.emplace_back(take(op.handler), st.failure.code(), 0);
      } else {
        armPendingLocked(direction, generation);
      }
    }
  }
  runAll(done);
}

void UdpSession::initiateRead(asio::mutable_buffer buffer, IoHandler handler) {
  if (buffer.size() == 0) return complete(std::move(handler), {}, 0);
  startOp(Direction::read, std::move(handler),
          [&](SessionState& st, std::vector<Completion>& done) {
            st.read.readBuffer = buffer;
            tryRead(st, done);
          });
}

void UdpSession::initiateWrite(asio::const_buffer buffer, IoHandler handler) {
  if (buffer.size() == 0) return complete(std::move(handler), {}, 0);
  startOp(Direction::write, std::move(handler),
          [&](SessionState& st, std::vector<Completion>& done) {
            st.write.writeBuffer = buffer;
            tryWrite(st, *transport_, remote_, done);
          });
}

namespace {

SessionState::Op& opOf(SessionState& st, bool reading) {
  return reading ? st.read : st.write;
}

asio::steady_timer& timerOf(SessionState& st, bool reading) {
  return reading ? st.readTimer : st.writeTimer;
}

}  // namespace

void UdpSession::armPendingLocked(Direction direction, std::uint64_t generation) {
  const bool reading = direction == Direction::read;
  auto& op = opOf(*state_, reading);
  if (auto slot = asio::get_associated_cancellation_slot(*op.handler); slot.is_connected()) {
    slot.assign(
        [weak = std::weak_ptr<UdpSession>(self()), generation, reading](asio::cancellation_type) {
          auto s = weak.lock();
          if (!s) return;
          std::vector<Completion> cancelled;
          {
            std::lock_guard guard(s->state_->mu);
            auto& pending = opOf(*s->state_, reading);
            if (!pending.active || pending.generation != generation) return;
            pending.active = false;
            timerOf(*s->state_, reading).cancel();
            cancelled.emplace_back(take(pending.handler), asio::error::operation_aborted, 0);
          }
          runAll(cancelled);
        });
  }
  armDeadlineLocked(direction);
}

void UdpSession::armDeadlineLocked(Direction direction) {
  const bool reading = direction == Direction::read;
  auto& op = opOf(*state_, reading);
  if (!isActive(op.deadline)) return;
  auto& timer = timerOf(*state_, reading);
  timer.expires_at(op.deadline);
  timer.async_wait([weak = std::weak_ptr<UdpSession>(self()), generation = op.generation,
                    reading](error_code ec) {
    if (ec) return;
    auto s = weak.lock();
    if (!s) return;
    std::vector<Completion> expired;
    {
      std::lock_guard guard(s->state_->mu);
      auto& pending = opOf(*s->state_, reading);
      if (!pending.active || pending.generation != generation ||
          std::chrono::steady_clock::now() < pending.deadline) {
        return;
      }
      pending.active = false;
      expired.emplace_back(take(pending.handler), make_error_code(errc::timeout), 0);
    }
    runAll(expired);
  });
}

void UdpSession::setDeadline(Direction direction, Deadline deadline) {
  const bool reading = direction == Direction::read;
  auto& st = *state_;
  std::lock_guard lock(st.mu);
  auto& op = opOf(st, reading);
  op.deadline = deadline;
  if (!op.active) return;
  // A wait in progress takes the new deadline too.
  timerOf(st, reading).cancel();
  armDeadlineLocked(direction);
}

void UdpSession::initiateWriteAll(asio::const_buffer buffer, IoHandler handler) {
  Stream::initiateWriteAll(buffer, std::move(handler));
}

void UdpSession::SetReadDeadline(Deadline deadline) {
  setDeadline(Direction::read, deadline);
}

void UdpSession::SetWriteDeadline(Deadline deadline) {
  setDeadline(Direction::write, deadline);
}

void UdpSession::Close() {
  auto& st = *state_;
  std::vector<Completion> done;
  {
    std::lock_guard lock(st.mu);
    if (st.closed) return;
    // What was written goes out once more before the session ends.
    st.kcp.Flush(nowMs());
    sendOutbox(st, *transport_, remote_);
    st.closed = true;
    st.updateTimer.cancel();
    st.leftover.clear();
    st.leftoverPos = 0;
    tryRead(st, done);
    tryWrite(st, *transport_, remote_, done);
  }
  runAll(done);
  transport_->sessionClosed(this);
}

void UdpSession::transportFailed(Error error) {
  auto& st = *state_;
  {
    std::lock_guard lock(st.mu);
    if (st.closed) return;
    st.failure = std::move(error);
  }
  Close();
}

NetAddr UdpSession::LocalAddr() const {
  return transport_->localAddr();
}

NetAddr UdpSession::RemoteAddr() const {
  return NetAddr{"udp", remote_.address(), remote_.port()};
}

void UdpSession::SetStreamMode(bool enable) {
  std::lock_guard lock(state_->mu);
  state_->kcp.SetStream(enable);
}

void UdpSession::SetWindowSize(int sndwnd, int rcvwnd) {
  std::lock_guard lock(state_->mu);
  state_->kcp.WndSize(sndwnd, rcvwnd);
}

Error UdpSession::SetReadBuffer(int bytes) {
  // A listener's sessions share its socket: their buffers are the listener's business.
  if (transport_->listening()) return Error::Message("invalid operation");
  return transport_->setReadBuffer(bytes);
}

Error UdpSession::SetWriteBuffer(int bytes) {
  if (transport_->listening()) return Error::Message("invalid operation");
  return transport_->setWriteBuffer(bytes);
}

void UdpSession::SetNoDelay(int nodelay, int interval, int resend, int nc) {
  std::lock_guard lock(state_->mu);
  state_->kcp.NoDelay(nodelay, interval, resend, nc);
}

bool UdpSession::SetMtu(int mtu) {
  if (mtu > static_cast<int>(kMtuLimit) || mtu < 0) return false;
  std::lock_guard lock(state_->mu);
  return state_->kcp.SetMtu(static_cast<std::uint32_t>(mtu));
}

void UdpSession::SetACKNoDelay(bool enable) {
  std::lock_guard lock(state_->mu);
  state_->ackNoDelay = enable;
}

void UdpSession::SetWriteDelay(bool enable) {
  std::lock_guard lock(state_->mu);
  state_->writeDelay = enable;
}

SessionStats UdpSession::Stats() const {
  std::lock_guard lock(state_->mu);
  SessionStats s = state_->stats;
  s.retransmits = state_->kcp.retransmits();
  if (state_->decoder) {
    const auto& d = state_->decoder->stats();
    s.fecRecovered = d.recovered;
    s.fecParityShards = d.parityShards;
    s.fecErrors = d.errors;
    s.fecShortShards = d.shortShards;
  }
  return s;
}

int UdpSession::WaitSnd() const {
  std::lock_guard lock(state_->mu);
  return state_->kcp.WaitSnd();
}

}  // namespace vex::kcp
