// The KCP protocol engine (see kcp.hpp for the segment layout).
#include "kcp/kcp.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vex::kcp {
namespace {

constexpr std::uint32_t kRtoNoDelayMin = 30;
constexpr std::uint32_t kRtoMin = 100;
constexpr std::uint32_t kRtoMax = 60000;
constexpr std::uint32_t kAskSend = 1;  // a window probe must go out
constexpr std::uint32_t kAskTell = 2;  // our window must be told
constexpr std::uint32_t kThreshMin = 2;
constexpr std::uint32_t kProbeInit = 7000;
constexpr std::uint32_t kProbeLimit = 120000;
constexpr std::size_t kMaxFragments = 255;

void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint16_t get16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

void encodeHeader(const SegmentHeader& h, std::uint8_t* out) {
  put32(out, h.conv);
  out[4] = h.cmd;
  out[5] = h.frg;
  put16(out + 6, h.wnd);
  put32(out + 8, h.ts);
  put32(out + 12, h.sn);
  put32(out + 16, h.una);
  put32(out + 20, h.len);
}

SegmentHeader decodeHeader(const std::uint8_t* in) {
  SegmentHeader h;
  h.conv = get32(in);
  h.cmd = in[4];
  h.frg = in[5];
  h.wnd = get16(in + 6);
  h.ts = get32(in + 8);
  h.sn = get32(in + 12);
  h.una = get32(in + 16);
  h.len = get32(in + 20);
  return h;
}

Kcp::Kcp(std::uint32_t conv, Output output) : conv_(conv), output_(std::move(output)) {
  buffer_.resize(mtu_);
}

int Kcp::Send(std::span<const std::uint8_t> data) {
  if (data.empty()) return -1;
  if (stream_ && !sndQueue_.empty()) {
    auto& last = sndQueue_.back();
    if (last.data.size() < mss_) {
      const std::size_t extend = std::min<std::size_t>(mss_ - last.data.size(), data.size());
      last.data.insert(last.data.end(), data.begin(), data.begin() + extend);
      data = data.subspan(extend);
    }
    if (data.empty()) return 0;
  }
  const std::size_t count = data.size() <= mss_ ? 1 : (data.size() + mss_ - 1) / mss_;
  if (count > kMaxFragments) return -2;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t size = std::min<std::size_t>(data.size(), mss_);
    Segment seg;
    seg.data.reserve(stream_ ? mss_ : size);
    seg.data.assign(data.begin(), data.begin() + size);
    seg.h.frg = stream_ ? 0 : static_cast<std::uint8_t>(count - i - 1);
    sndQueue_.push_back(std::move(seg));
    data = data.subspan(size);
  }
  return 0;
}

int Kcp::PeekSize() const {
  if (rcvQueue_.empty()) return -1;
  const auto& first = rcvQueue_.front();
  if (first.h.frg == 0) return static_cast<int>(first.data.size());
  if (rcvQueue_.size() < static_cast<std::size_t>(first.h.frg) + 1) return -1;
  std::size_t length = 0;
  for (const auto& seg : rcvQueue_) {
    length += seg.data.size();
    if (seg.h.frg == 0) break;
  }
  return static_cast<int>(length);
}

int Kcp::Recv(std::span<std::uint8_t> out) {
  const int peek = PeekSize();
  if (peek < 0) return -1;
  if (static_cast<std::size_t>(peek) > out.size()) return -2;
  const bool recover = rcvQueue_.size() >= rcvWnd_;
  std::size_t n = 0;
  while (!rcvQueue_.empty()) {
    auto& seg = rcvQueue_.front();
    // std::copy, not memcpy: a peer may send segments without data.
    std::copy(seg.data.begin(), seg.data.end(), out.begin() + static_cast<std::ptrdiff_t>(n));
    n += seg.data.size();
    const bool last = seg.h.frg == 0;
    rcvQueue_.pop_front();
    if (last) break;
  }
  moveReceived();
  // The window reopened after being full: tell the peer without waiting for its probe.
  if (rcvQueue_.size() < rcvWnd_ && recover) probe_ |= kAskTell;
  return static_cast<int>(n);
}

void Kcp::moveReceived() {
  while (!rcvBuf_.empty() && rcvBuf_.front().h.sn == rcvNxt_ && rcvQueue_.size() < rcvWnd_) {
    rcvQueue_.push_back(std::move(rcvBuf_.front()));
    rcvBuf_.pop_front();
    ++rcvNxt_;
  }
}

void Kcp::updateAck(std::int32_t rtt) {
  // `rtt` comes from a timestamp the peer echoed and may be anything up to 2^31 - 1, so the
  // weighted sums are taken in 64 bits; their averages fit 32 bits again.
  if (rxSrtt_ == 0) {
    rxSrtt_ = rtt;
    rxRttval_ = rtt / 2;
  } else {
    const std::int64_t delta = std::abs(std::int64_t{rtt} - rxSrtt_);
    rxRttval_ = static_cast<std::int32_t>((3 * std::int64_t{rxRttval_} + delta) / 4);
    rxSrtt_ = static_cast<std::int32_t>((7 * std::int64_t{rxSrtt_} + rtt) / 8);
    if (rxSrtt_ < 1) rxSrtt_ = 1;
  }
  const std::int64_t rto =
      rxSrtt_ + std::max<std::int64_t>(interval_, 4 * static_cast<std::int64_t>(rxRttval_));
  rxRto_ = static_cast<std::uint32_t>(std::clamp<std::int64_t>(rto, rxMinrto_, kRtoMax));
}

void Kcp::shrinkBuf() {
  sndUna_ = sndBuf_.empty() ? sndNxt_ : sndBuf_.front().h.sn;
}

bool Kcp::inFlight(std::uint32_t sn) const {
  if (timeDiff(sn, sndUna_) < 0 || timeDiff(sn, sndNxt_) >= 0) return false;
  for (const auto& seg : sndBuf_) {
    if (seg.h.sn == sn) return true;
    if (timeDiff(sn, seg.h.sn) < 0) return false;
  }
  return false;
}

void Kcp::parseAck(std::uint32_t sn) {
  if (timeDiff(sn, sndUna_) < 0 || timeDiff(sn, sndNxt_) >= 0) return;
  for (auto it = sndBuf_.begin(); it != sndBuf_.end(); ++it) {
    if (it->h.sn == sn) {
      sndBuf_.erase(it);
      return;
    }
    if (timeDiff(sn, it->h.sn) < 0) return;
  }
}

bool Kcp::parseFastack(std::uint32_t sn, std::uint32_t ts) {
  if (timeDiff(sn, sndUna_) < 0 || timeDiff(sn, sndNxt_) >= 0) return false;
  bool due = false;
  for (auto& seg : sndBuf_) {
    if (timeDiff(sn, seg.h.sn) < 0) break;
    // Only segments sent before the acknowledged one were skipped over by it.
    if (seg.h.sn != sn && timeDiff(sn, seg.fastackFrom) >= 0 && timeDiff(seg.h.ts, ts) <= 0) {
      ++seg.fastack;
      if (fastResend_ > 0 && seg.fastack >= fastResend_) due = true;
    }
  }
  return due;
}

bool Kcp::parseUna(std::uint32_t una) {
  bool removed = false;
  while (!sndBuf_.empty() && timeDiff(una, sndBuf_.front().h.sn) > 0) {
    sndBuf_.pop_front();
    removed = true;
  }
  return removed;
}

void Kcp::parseData(const SegmentHeader& h, const std::uint8_t* data) {
  const std::uint32_t sn = h.sn;
  if (timeDiff(sn, rcvNxt_ + rcvWnd_) >= 0 || timeDiff(sn, rcvNxt_) < 0) return;
  // Insert in order; the newest segments usually arrive last, so search from the back.
  auto it = rcvBuf_.end();
  while (it != rcvBuf_.begin()) {
    auto prev = std::prev(it);
    if (prev->h.sn == sn) return;  // a repeat
    if (timeDiff(sn, prev->h.sn) > 0) break;
    it = prev;
  }
  Segment seg;
  seg.h = h;
  seg.data.assign(data, data + h.len);
  rcvBuf_.insert(it, std::move(seg));
  moveReceived();
}

int Kcp::Input(std::span<const std::uint8_t> data, std::uint32_t now, bool regular,
               bool ackNoDelay) {
  const std::uint32_t prevUna = sndUna_;
  if (data.size() < kOverhead) return kTooShort;
  bool timed = false;  // an acknowledgement of a segment in flight came in
  bool windowSlides = false;
  bool fastResendDue = false;
  std::uint32_t latestTs = 0;
  const std::uint8_t* p = data.data();
  std::size_t left = data.size();
  while (left >= kOverhead) {
    const SegmentHeader h = decodeHeader(p);
    if (h.conv != conv_) return kWrongConv;
    p += kOverhead;
    left -= kOverhead;
    if (left < h.len) return kLyingLength;
    if (h.cmd != kCmdPush && h.cmd != kCmdAck && h.cmd != kCmdWask && h.cmd != kCmdWins) {
      return kBadCommand;
    }
    // Only an acknowledgement of a segment still waiting for one times the round trip: the
    // peer acknowledges again whatever copy reaches it, with the timestamp that copy carried,
    // and anyone sending from our address can make such a copy with any timestamp. Checked
    // before the header's una removes the segment.
    const bool timing = h.cmd == kCmdAck && inFlight(h.sn);
    if (regular) rmtWnd_ = h.wnd;
    if (parseUna(h.una)) windowSlides = true;
    shrinkBuf();
    switch (h.cmd) {
      case kCmdAck:
        parseAck(h.sn);
        if (parseFastack(h.sn, h.ts)) fastResendDue = true;
        if (timing) {
          timed = true;
          latestTs = h.ts;
        }
        break;
      case kCmdPush:
        if (timeDiff(h.sn, rcvNxt_ + rcvWnd_) < 0) {
          acklist_.emplace_back(h.sn, h.ts);
          if (timeDiff(h.sn, rcvNxt_) >= 0) parseData(h, p);
        }
        break;
      case kCmdWask:
        probe_ |= kAskTell;
        break;
      default:  // window tell: the window was taken from the header already
        break;
    }
    p += h.len;
    left -= h.len;
  }

  // Round trip from the newest acknowledged timestamp; rebuilt data carries stale times.
  if (timed && regular && timeDiff(now, latestTs) >= 0) updateAck(timeDiff(now, latestTs));

  if (!noCwnd_ && timeDiff(sndUna_, prevUna) > 0 && cwnd_ < rmtWnd_) {
    const std::uint32_t mss = mss_;
    if (cwnd_ < ssthresh_) {
      ++cwnd_;
      incr_ += mss;
    } else {
      if (incr_ < mss) incr_ = mss;
      incr_ += (mss * mss) / incr_ + (mss / 16);
      if ((cwnd_ + 1) * mss <= incr_) cwnd_ = (incr_ + mss - 1) / mss;
    }
    if (cwnd_ > rmtWnd_) {
      cwnd_ = rmtWnd_;
      incr_ = rmtWnd_ * mss;
    }
  }

  // A segment due for a fast resend goes out now rather than with the next update: with the
  // window stuck behind it, that update may be a whole interval away.
  if (windowSlides || fastResendDue) {
    Flush(now);
  } else if (ackNoDelay && !acklist_.empty()) {
    Flush(now, true);
  }
  return kOk;
}

std::uint16_t Kcp::wndUnused() const {
  if (rcvQueue_.size() < rcvWnd_) {
    return static_cast<std::uint16_t>(
        std::min<std::uint32_t>(rcvWnd_ - static_cast<std::uint32_t>(rcvQueue_.size()), 0xffff));
  }
  return 0;
}

void Kcp::Flush(std::uint32_t now, bool ackOnly) {
  std::uint8_t* const base = buffer_.data();
  std::size_t used = reserved_;
  const auto flushBuffer = [&] {
    if (used > reserved_) output_(base, used);
    used = reserved_;
  };
  const auto makeSpace = [&](std::size_t space) {
    if (used + space > mtu_) flushBuffer();
  };

  SegmentHeader h;
  h.conv = conv_;
  h.cmd = kCmdAck;
  h.wnd = wndUnused();
  h.una = rcvNxt_;

  // Acknowledgements; those below rcv_nxt are implied by una, except the newest one, whose
  // timestamp the peer needs for its round-trip estimate.
  for (std::size_t i = 0; i < acklist_.size(); ++i) {
    const auto [sn, ts] = acklist_[i];
    if (timeDiff(sn, rcvNxt_) >= 0 || i + 1 == acklist_.size()) {
      makeSpace(kOverhead);
      h.sn = sn;
      h.ts = ts;
      encodeHeader(h, base + used);
      used += kOverhead;
    }
  }
  acklist_.clear();
  if (ackOnly) {
    flushBuffer();
    return;
  }

  // Window probing while the peer's window is closed.
  if (rmtWnd_ == 0) {
    if (probeWait_ == 0) {
      probeWait_ = kProbeInit;
      tsProbe_ = now + probeWait_;
    } else if (timeDiff(now, tsProbe_) >= 0) {
      probeWait_ = std::max(probeWait_, kProbeInit);
      probeWait_ = std::min(probeWait_ + probeWait_ / 2, kProbeLimit);
      tsProbe_ = now + probeWait_;
      probe_ |= kAskSend;
    }
  } else {
    tsProbe_ = 0;
    probeWait_ = 0;
  }
  h.sn = 0;
  h.ts = 0;
  if (probe_ & kAskSend) {
    h.cmd = kCmdWask;
    makeSpace(kOverhead);
    encodeHeader(h, base + used);
    used += kOverhead;
  }
  if (probe_ & kAskTell) {
    h.cmd = kCmdWins;
    makeSpace(kOverhead);
    encodeHeader(h, base + used);
    used += kOverhead;
  }
  probe_ = 0;

  // Move queued data into the send window; segments from firstNew on go out for the first
  // time, after every segment sent again below.
  const std::uint32_t firstNew = sndNxt_;
  std::uint32_t cwnd = std::min(sndWnd_, rmtWnd_);
  if (!noCwnd_) cwnd = std::min(cwnd_, cwnd);
  while (timeDiff(sndNxt_, sndUna_ + cwnd) < 0 && !sndQueue_.empty()) {
    Segment seg = std::move(sndQueue_.front());
    sndQueue_.pop_front();
    seg.h.conv = conv_;
    seg.h.cmd = kCmdPush;
    seg.h.sn = sndNxt_++;
    sndBuf_.push_back(std::move(seg));
  }

  const std::uint32_t resent = fastResend_ > 0 ? fastResend_ : 0xffffffffu;
  bool change = false;
  bool lost = false;
  for (auto& seg : sndBuf_) {
    bool needSend = false;
    if (seg.xmit == 0) {
      needSend = true;
      seg.rto = rxRto_;
      seg.resendts = now + seg.rto;
      seg.fastackFrom = seg.h.sn + 1;
    } else if (seg.fastack >= resent) {
      needSend = true;
      seg.fastack = 0;
      seg.rto = rxRto_;
      seg.resendts = now + seg.rto;
      seg.fastackFrom = firstNew;
      change = true;
      ++retransmits_;
    } else if (timeDiff(now, seg.resendts) >= 0) {
      needSend = true;
      seg.rto += nodelay_ == 0 ? std::max(seg.rto, rxRto_) : rxRto_ / 2;
      seg.resendts = now + seg.rto;
      seg.fastackFrom = firstNew;
      lost = true;
      ++retransmits_;
    }
    if (!needSend) continue;
    ++seg.xmit;
    seg.h.ts = now;
    seg.h.wnd = h.wnd;
    seg.h.una = rcvNxt_;
    seg.h.len = static_cast<std::uint32_t>(seg.data.size());
    if (reserved_ + kOverhead + seg.data.size() > mtu_) {
      // Queued before the MTU was lowered: it goes out alone, in a datagram of its own.
      flushBuffer();
      std::vector<std::uint8_t> alone(reserved_ + kOverhead + seg.data.size());
      encodeHeader(seg.h, alone.data() + reserved_);
      std::memcpy(alone.data() + reserved_ + kOverhead, seg.data.data(), seg.data.size());
      output_(alone.data(), alone.size());
      continue;
    }
    makeSpace(kOverhead + seg.data.size());
    encodeHeader(seg.h, base + used);
    used += kOverhead;
    if (!seg.data.empty()) {
      std::memcpy(base + used, seg.data.data(), seg.data.size());
      used += seg.data.size();
    }
  }
  flushBuffer();

  if (!noCwnd_) {
    if (change) {
      const std::uint32_t inflight = sndNxt_ - sndUna_;
      ssthresh_ = std::max(inflight / 2, kThreshMin);
      cwnd_ = ssthresh_ + resent;
      incr_ = cwnd_ * mss_;
    }
    if (lost) {
      ssthresh_ = std::max(cwnd / 2, kThreshMin);
      cwnd_ = 1;
      incr_ = mss_;
    }
    if (cwnd_ < 1) {
      cwnd_ = 1;
      incr_ = mss_;
    }
  }
}

void Kcp::NoDelay(int nodelay, int interval, int resend, int nc) {
  if (nodelay >= 0) {
    nodelay_ = static_cast<std::uint32_t>(nodelay);
    rxMinrto_ = nodelay != 0 ? kRtoNoDelayMin : kRtoMin;
  }
  if (interval >= 0) interval_ = static_cast<std::uint32_t>(std::clamp(interval, 10, 5000));
  if (resend >= 0) fastResend_ = static_cast<std::uint32_t>(resend);
  if (nc >= 0) noCwnd_ = nc != 0;
}

void Kcp::WndSize(int sndwnd, int rcvwnd) {
  if (sndwnd > 0) sndWnd_ = static_cast<std::uint32_t>(sndwnd);
  if (rcvwnd > 0) rcvWnd_ = static_cast<std::uint32_t>(rcvwnd);
}

bool Kcp::SetMtu(std::uint32_t mtu) {
  if (mtu < 50 || mtu <= kOverhead + reserved_) return false;
  mtu_ = mtu;
  mss_ = mtu_ - kOverhead - reserved_;
  buffer_.assign(mtu_, 0);
  return true;
}

bool Kcp::ReserveBytes(std::uint32_t n) {
  if (n + kOverhead >= mtu_) return false;
  reserved_ = n;
  mss_ = mtu_ - kOverhead - n;
  return true;
}

}  // namespace vex::kcp
