// A KCP session as a Stream: one reliable, ordered byte stream (or message stream) over UDP,
// with optional Reed-Solomon forward error correction in kcp-go's framing.
//
// The protocol state lives under the session's mutex. Nothing runs on a thread of its own:
// incoming datagrams are fed in by the transport's reader task, and the protocol clock is one
// timer on the engine per session.
#pragma once

#include "conn/stream.hpp"

#include <boost/asio/ip/udp.hpp>

#include <atomic>
#include <cstdint>
#include <memory>

namespace vex::kcp {

class Transport;
struct SessionState;

// Counters of one session, for tests and diagnostics.
struct SessionStats {
  std::uint64_t inPackets = 0;        // datagrams handed to the session
  std::uint64_t inErrors = 0;         // datagrams the protocol rejected (bad segment, wrong conv)
  std::uint64_t outPackets = 0;       // datagrams sent, parity included
  std::uint64_t retransmits = 0;      // segments sent again (time-out or fast resend)
  std::uint64_t fecRecovered = 0;     // data shards rebuilt from parity
  std::uint64_t fecParityShards = 0;  // parity shards received
  std::uint64_t fecErrors = 0;        // groups whose reconstruction failed
  std::uint64_t fecShortShards = 0;   // groups that expired or were cut short of shards
};

class UdpSession final : public Stream {
  struct Private {};

 public:
  UdpSession(Private, std::shared_ptr<Transport> transport, asio::ip::udp::endpoint remote,
             std::uint32_t conv, int dataShards, int parityShards);
  ~UdpSession() override;

  // --- tuning (kcp-go's names and meanings) ---
  // Stream mode: writes are merged into full segments and reads return any bytes; off,
  // every write is one message that one read returns whole.
  void SetStreamMode(bool enable);
  // Send and receive windows in packets (values below 1 leave that window unchanged).
  void SetWindowSize(int sndwnd, int rcvwnd);
  // The UDP socket's kernel buffers, in bytes.
  Error SetReadBuffer(int bytes);
  Error SetWriteBuffer(int bytes);
  // nodelay 1 shortens the minimum retransmission time-out; interval is the update period
  // in milliseconds; resend the number of duplicate acknowledgements that trigger a fast
  // resend (0: never); nc 1 turns congestion control off.
  void SetNoDelay(int nodelay, int interval, int resend, int nc);
  // The largest datagram sent, FEC header included; false (and no change) above 1500
  // bytes or when too small to carry a segment.
  bool SetMtu(int mtu);
  // Acknowledgements go out as soon as data arrives instead of with the next update.
  void SetACKNoDelay(bool enable);
  // On (the default is off): written data waits for the next update before it is sent.
  void SetWriteDelay(bool enable);

  std::uint32_t GetConv() const noexcept { return conv_; }
  SessionStats Stats() const;
  // Bytes written but not yet acknowledged, in segments.
  int WaitSnd() const;

  // --- Stream ---
  executor_type get_executor() override { return executor_; }
  // Flushes what is queued once, then ends the session: pending and later operations fail
  // with errc::closed. Idempotent, from any thread.
  void Close() override;
  NetAddr LocalAddr() const override;
  NetAddr RemoteAddr() const override;
  void SetReadDeadline(Deadline deadline) override;
  void SetWriteDeadline(Deadline deadline) override;

  const asio::ip::udp::endpoint& remoteEndpoint() const noexcept { return remote_; }

  // Used by the transport: one datagram from the remote address, and the end of a batch of
  // them (answers go out, waiting operations complete).
  void input(const std::uint8_t* data, std::size_t size);
  void endInput();
  // Used by the transport when the socket fails or closes under the session.
  void transportFailed(Error error);

 protected:
  void initiateRead(asio::mutable_buffer buffer, IoHandler handler) override;
  void initiateWrite(asio::const_buffer buffer, IoHandler handler) override;
  void initiateWriteAll(asio::const_buffer buffer, IoHandler handler) override;

 private:
  friend class Transport;
  friend Result<std::shared_ptr<UdpSession>> NewClientSession(asio::ip::udp::endpoint, int, int,
                                                              asio::ip::udp::socket);
  static std::shared_ptr<UdpSession> make(std::shared_ptr<Transport> transport,
                                          asio::ip::udp::endpoint remote, std::uint32_t conv,
                                          int dataShards, int parityShards);
  std::shared_ptr<UdpSession> self() {
    return std::static_pointer_cast<UdpSession>(shared_from_this());
  }
  void start();
  void armTickLocked();
  void tick();
  enum class Direction { read, write };
  // Starts a read or a write (defined beside its two callers).
  template <class Attempt>
  void startOp(Direction direction, IoHandler handler, Attempt attempt);
  // Arms what may end the pending read or write before data or room arrives: the caller's
  // cancellation and the direction's deadline. Called under the state's mutex.
  void armPendingLocked(Direction direction, std::uint64_t generation);
  // Arms the direction's deadline for the operation in progress.
  void armDeadlineLocked(Direction direction);
  void setDeadline(Direction direction, Deadline deadline);

  asio::any_io_executor executor_;
  std::shared_ptr<Transport> transport_;
  const asio::ip::udp::endpoint remote_;
  const std::uint32_t conv_;
  std::unique_ptr<SessionState> state_;
};

using UdpSessionPtr = std::shared_ptr<UdpSession>;

}  // namespace vex::kcp
