// The KCP protocol engine: segments, acknowledgements, retransmission, windows and the
// stream and message modes. It does no I/O and keeps no clock: the caller passes the current
// time in milliseconds and receives each finished datagram through the output callback.
//
// Wire format of a segment (little-endian), 24 header bytes then the data:
//   conv u32 | cmd u8 | frg u8 | wnd u16 | ts u32 | sn u32 | una u32 | len u32 | data
// Several segments may share one datagram. Not thread-safe: the session serialises access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <vector>

namespace vex::kcp {

inline constexpr std::uint32_t kOverhead = 24;
inline constexpr std::uint8_t kCmdPush = 81;
inline constexpr std::uint8_t kCmdAck = 82;
inline constexpr std::uint8_t kCmdWask = 83;  // window probe: ask for the peer's window
inline constexpr std::uint8_t kCmdWins = 84;  // window tell
inline constexpr std::uint32_t kMtuDefault = 1400;
inline constexpr std::size_t kSnOffset = 12;

// Signed distance between two wrapping 32-bit counters (sequence numbers, timestamps).
inline std::int32_t timeDiff(std::uint32_t later, std::uint32_t earlier) {
  return static_cast<std::int32_t>(later - earlier);
}

// One segment's header as it travels.
struct SegmentHeader {
  std::uint32_t conv = 0;
  std::uint8_t cmd = 0;
  std::uint8_t frg = 0;
  std::uint16_t wnd = 0;
  std::uint32_t ts = 0;
  std::uint32_t sn = 0;
  std::uint32_t una = 0;
  std::uint32_t len = 0;
};

// Writes the 24 header bytes at `out`.
void encodeHeader(const SegmentHeader& h, std::uint8_t* out);
// Reads 24 header bytes at `in`.
SegmentHeader decodeHeader(const std::uint8_t* in);

class Kcp {
 public:
  // Receives one datagram: `reserved()` bytes of room at its front for an outer header,
  // then the segments.
  using Output = std::function<void(std::uint8_t* data, std::size_t size)>;

  // Input failures.
  enum InputResult : int {
    kOk = 0,
    kTooShort = -1,     // less than one header
    kWrongConv = -1,    // a segment of another conversation
    kLyingLength = -2,  // a length field beyond the datagram
    kBadCommand = -3,
  };

  Kcp(std::uint32_t conv, Output output);

  // Queues `data` for sending: as one message (split into at most 255 fragments), or in
  // stream mode appended to the last queued segment first. -1: empty; -2: message too long.
  int Send(std::span<const std::uint8_t> data);
  // Size of the next message waiting, or -1.
  int PeekSize() const;
  // Takes the next whole message into `out`; -1 when none, -2 when `out` is too small.
  int Recv(std::span<std::uint8_t> out);

  // One datagram from the peer. `regular` is false for data rebuilt from parity: then the
  // window and round-trip figures it carries are not trusted. With `ackNoDelay`, pending
  // acknowledgements are sent at once. When its acknowledgements slide the send window, or
  // skip a segment often enough for a fast resend, the sending side is flushed at once.
  int Input(std::span<const std::uint8_t> data, std::uint32_t now, bool regular, bool ackNoDelay);

  // Whether acknowledgements wait to be sent.
  bool AcksPending() const noexcept { return !acklist_.empty(); }

  // Sends acknowledgements, window probes, new data and due retransmissions.
  void Flush(std::uint32_t now, bool ackOnly = false);

  // --- settings ---
  void NoDelay(int nodelay, int interval, int resend, int nc);
  void WndSize(int sndwnd, int rcvwnd);
  bool SetMtu(std::uint32_t mtu);
  bool ReserveBytes(std::uint32_t n);
  void SetStream(bool on) noexcept { stream_ = on; }

  // --- state ---
  std::uint32_t conv() const noexcept { return conv_; }
  std::uint32_t mtu() const noexcept { return mtu_; }
  std::uint32_t mss() const noexcept { return mss_; }
  std::uint32_t interval() const noexcept { return interval_; }
  std::uint32_t reserved() const noexcept { return reserved_; }
  std::uint32_t sndWnd() const noexcept { return sndWnd_; }
  std::uint32_t rcvWnd() const noexcept { return rcvWnd_; }
  std::uint32_t rmtWnd() const noexcept { return rmtWnd_; }
  std::uint32_t rto() const noexcept { return rxRto_; }
  std::int32_t srtt() const noexcept { return rxSrtt_; }
  bool stream() const noexcept { return stream_; }
  bool nodelay() const noexcept { return nodelay_ != 0; }
  std::uint32_t fastResend() const noexcept { return fastResend_; }
  bool noCongestion() const noexcept { return noCwnd_; }
  int WaitSnd() const noexcept { return static_cast<int>(sndBuf_.size() + sndQueue_.size()); }
  // Whether a writer may queue more: fewer segments waiting than either window allows.
  bool Writable() const noexcept {
    const auto waiting = static_cast<std::uint32_t>(WaitSnd());
    return waiting < sndWnd_ && waiting < rmtWnd_;
  }
  std::uint64_t retransmits() const noexcept { return retransmits_; }
  // Segments held on the receiving side (ordered queue and out-of-order buffer).
  std::size_t receiveHeld() const noexcept { return rcvQueue_.size() + rcvBuf_.size(); }

 private:
  struct Segment {
    SegmentHeader h;
    std::uint32_t resendts = 0;
    std::uint32_t rto = 0;
    std::uint32_t fastack = 0;
    // Acknowledgements of segments from this number on count towards a fast resend: those
    // were sent after this one's last transmission. Timestamps alone cannot tell, as they
    // have a resolution of a millisecond and a loopback round trip takes less.
    std::uint32_t fastackFrom = 0;
    std::uint32_t xmit = 0;
    std::vector<std::uint8_t> data;
  };

  void updateAck(std::int32_t rtt);
  void shrinkBuf();
  // Whether segment `sn` waits in the send buffer for its acknowledgement.
  bool inFlight(std::uint32_t sn) const;
  void parseAck(std::uint32_t sn);
  // Whether a segment became due for a fast resend.
  bool parseFastack(std::uint32_t sn, std::uint32_t ts);
  bool parseUna(std::uint32_t una);
  void parseData(const SegmentHeader& h, const std::uint8_t* data);
  void moveReceived();
  std::uint16_t wndUnused() const;

  std::uint32_t conv_;
  Output output_;
  std::uint32_t mtu_ = kMtuDefault;
  std::uint32_t mss_ = kMtuDefault - kOverhead;
  std::uint32_t reserved_ = 0;
  std::uint32_t sndUna_ = 0, sndNxt_ = 0, rcvNxt_ = 0;
  std::uint32_t ssthresh_ = 2;
  std::int32_t rxRttval_ = 0, rxSrtt_ = 0;
  std::uint32_t rxRto_ = 200, rxMinrto_ = 100;
  std::uint32_t sndWnd_ = 32, rcvWnd_ = 32, rmtWnd_ = 32, cwnd_ = 0, incr_ = 0;
  std::uint32_t probe_ = 0;
  std::uint32_t interval_ = 100;
  std::uint32_t tsProbe_ = 0, probeWait_ = 0;
  std::uint32_t nodelay_ = 0;
  std::uint32_t fastResend_ = 0;
  bool noCwnd_ = false;
  bool stream_ = false;
  std::uint64_t retransmits_ = 0;

  std::deque<Segment> sndQueue_;
  std::deque<Segment> sndBuf_;
  std::deque<Segment> rcvQueue_;
  std::deque<Segment> rcvBuf_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> acklist_;  // (sn, ts)
  std::vector<std::uint8_t> buffer_;
};

}  // namespace vex::kcp
