// The KCP engine on its own, over a simulated link with loss and delay and a simulated
// clock: segment layout, reliable delivery in both modes, fast resend, window limits and
// probes, and what malformed datagrams do.
#include "kcp/kcp.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <vector>

namespace vex::kcp {
namespace {

TEST(KcpSegment, HeaderIsLittleEndianInProtocolOrder) {
  SegmentHeader h{0x11223344, kCmdPush, 7, 0x0102, 0xa0b0c0d0, 5, 4, 3};
  std::uint8_t bytes[kOverhead];
  encodeHeader(h, bytes);
  const std::uint8_t expected[kOverhead] = {0x44, 0x33, 0x22, 0x11, 81, 7, 0x02, 0x01,
                                            0xd0, 0xc0, 0xb0, 0xa0, 5,  0, 0,    0,
                                            4,    0,    0,    0,    3,  0, 0,    0};
  EXPECT_EQ(0, std::memcmp(bytes, expected, kOverhead));
  const SegmentHeader back = decodeHeader(bytes);
  EXPECT_EQ(back.conv, h.conv);
  EXPECT_EQ(back.frg, 7);
  EXPECT_EQ(back.wnd, 0x0102);
  EXPECT_EQ(back.ts, h.ts);
  EXPECT_EQ(back.sn, 5u);
  EXPECT_EQ(back.una, 4u);
  EXPECT_EQ(back.len, 3u);
}

// Two engines joined by a link that delays every datagram and drops a fixed pseudo-random
// share of them.
struct Link {
  struct InFlight {
    std::uint32_t due;
    std::vector<std::uint8_t> bytes;
  };
  explicit Link(int lossPercent, std::uint32_t delayMs = 20) : loss(lossPercent), delay(delayMs) {
    a = std::make_unique<Kcp>(1, [this](std::uint8_t* d, std::size_t n) { put(toB, d, n); });
    b = std::make_unique<Kcp>(1, [this](std::uint8_t* d, std::size_t n) { put(toA, d, n); });
  }
  void put(std::deque<InFlight>& q, std::uint8_t* d, std::size_t n) {
    ++sent;
    for (std::size_t off = 0; off + kOverhead <= n;) {  // count the commands on the wire
      const auto h = decodeHeader(d + off);
      ++commands[h.cmd];
      off += kOverhead + h.len;
    }
    if (static_cast<int>(rng() % 100) < loss) return;
    q.push_back({now + delay, std::vector<std::uint8_t>(d, d + n)});
  }
  // Advances the clock by one 10 ms tick: deliveries due, then both engines' updates.
  void tick() {
    now += 10;
    deliver(toA, *a);
    deliver(toB, *b);
    a->Flush(now);
    b->Flush(now);
  }
  void deliver(std::deque<InFlight>& q, Kcp& to) {
    while (!q.empty() && q.front().due <= now) {
      auto d = std::move(q.front());
      q.pop_front();
      to.Input(d.bytes, now, true, true);
    }
  }
  int loss;
  std::uint32_t delay;
  std::uint32_t now = 0;
  std::uint64_t sent = 0;
  std::map<std::uint8_t, int> commands;
  std::mt19937 rng{42};
  std::deque<InFlight> toA, toB;
  std::unique_ptr<Kcp> a, b;
};

std::vector<std::uint8_t> pattern(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 131 + i / 977);
  return v;
}

void tune(Kcp& k, bool stream, int nc = 1) {
  k.SetStream(stream);
  k.WndSize(128, 128);
  k.NoDelay(1, 10, 2, nc);
}

TEST(KcpArq, StreamArrivesWholeAndInOrderDespiteLoss) {
  // Without and with congestion control (nc 1 and 0), at rising loss.
  for (auto [loss, nc] : {std::pair{0, 1}, {10, 1}, {30, 1}, {0, 0}, {10, 0}}) {
    Link link(loss);
    tune(*link.a, true, nc);
    tune(*link.b, true, nc);
    const auto data = pattern(512 * 1024);
    std::size_t queued = 0;
    std::vector<std::uint8_t> got;
    std::vector<std::uint8_t> buf(64 * 1024);
    for (int t = 0; t < 20000 && got.size() < data.size(); ++t) {
      while (queued < data.size() && link.a->Writable()) {
        const std::size_t n = std::min<std::size_t>(3000, data.size() - queued);
        ASSERT_EQ(0, link.a->Send(std::span(data).subspan(queued, n)));
        queued += n;
      }
      link.tick();
      for (int r; (r = link.b->Recv(buf)) > 0;) got.insert(got.end(), buf.begin(), buf.begin() + r);
    }
    ASSERT_EQ(got.size(), data.size()) << "loss " << loss << " nc " << nc;
    EXPECT_EQ(got, data) << "loss " << loss << " nc " << nc;
    if (loss > 0) {
      EXPECT_GT(link.a->retransmits(), 0u);
    }
  }
}

TEST(KcpArq, MessagesKeepTheirBoundariesAcrossFragments) {
  Link link(10);
  tune(*link.a, false);
  tune(*link.b, false);
  const std::vector<std::size_t> sizes = {1, link.a->mss(), link.a->mss() + 1, 5000, 100000};
  for (auto n : sizes) ASSERT_EQ(0, link.a->Send(pattern(n)));
  EXPECT_EQ(-2, link.a->Send(pattern(link.a->mss() * 256))) << "more than 255 fragments";
  EXPECT_EQ(-1, link.a->Send({}));
  std::vector<std::uint8_t> buf(200000);
  std::size_t next = 0;
  for (int t = 0; t < 5000 && next < sizes.size(); ++t) {
    link.tick();
    for (int r; next < sizes.size() && (r = link.b->Recv(buf)) >= 0; ++next) {
      ASSERT_EQ(static_cast<std::size_t>(r), sizes[next]);
      EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + r, pattern(sizes[next]).begin()));
    }
  }
  EXPECT_EQ(next, sizes.size());
  // A buffer too small for the next message leaves it queued.
  ASSERT_EQ(0, link.a->Send(pattern(100)));
  for (int t = 0; t < 100 && link.b->PeekSize() < 0; ++t) link.tick();
  std::vector<std::uint8_t> small(10);
  EXPECT_EQ(-2, link.b->Recv(small));
  EXPECT_EQ(100, link.b->PeekSize());
}

TEST(KcpArq, DuplicateAcknowledgementsTriggerFastResendBeforeTheTimeout) {
  // One data datagram is lost; the later ones are acknowledged, which counts as duplicate
  // evidence for the missing one. With resend 2 it goes again well before its RTO, as soon as
  // the second acknowledgement is in, and only once for the acknowledgements of segments sent
  // before the resend, even within the same millisecond (a loopback round trip is shorter).
  std::vector<std::vector<std::uint8_t>> wire;
  Kcp sender(9, [&](std::uint8_t* d, std::size_t n) { wire.emplace_back(d, d + n); });
  std::vector<std::vector<std::uint8_t>> acks;
  Kcp receiver(9, [&](std::uint8_t* d, std::size_t n) { acks.emplace_back(d, d + n); });
  for (Kcp* k : {&sender, &receiver}) {
    k->NoDelay(0, 100, 2, 1);  // no nodelay: the RTO alone would wait 200 ms or more
    k->WndSize(32, 32);
  }
  for (int i = 0; i < 5; ++i) sender.Send(pattern(sender.mss()));
  sender.Flush(0);
  ASSERT_EQ(wire.size(), 5u);
  for (std::size_t i = 1; i < wire.size(); ++i) receiver.Input(wire[i], 0, true, true);
  wire.clear();
  for (auto& ack : acks) sender.Input(ack, 0, true, false);
  ASSERT_EQ(wire.size(), 1u) << "exactly the lost segment is resent, once";
  EXPECT_EQ(decodeHeader(wire[0].data()).sn, 0u);
  EXPECT_EQ(sender.retransmits(), 1u);
  sender.Flush(3);  // far below the RTO
  EXPECT_EQ(wire.size(), 1u) << "nothing is due before the RTO";

  // The resend is lost too: acknowledgements of segments first sent after it count anew.
  for (int i = 0; i < 2; ++i) sender.Send(pattern(sender.mss()));
  wire.clear();
  sender.Flush(4);
  ASSERT_EQ(wire.size(), 2u);
  acks.clear();
  for (auto& datagram : wire) receiver.Input(datagram, 5, true, true);
  wire.clear();
  for (auto& ack : acks) sender.Input(ack, 5, true, false);
  ASSERT_EQ(wire.size(), 1u);
  EXPECT_EQ(decodeHeader(wire[0].data()).sn, 0u);
  EXPECT_EQ(sender.retransmits(), 2u);
}

TEST(KcpArq, AFullReceiverStopsTheSenderAndProbesReopenIt) {
  Link link(0);
  for (Kcp* k : {link.a.get(), link.b.get()}) {
    k->SetStream(true);
    k->WndSize(32, 32);
    k->NoDelay(1, 10, 2, 1);
  }
  // Nobody reads at b for 9 s: the sender may have at most its window of segments in
  // flight, and once it learns that b's window is closed it asks for it (after 7 s).
  std::size_t queued = 0;
  for (int t = 0; t < 900; ++t) {
    while (link.a->Writable()) {
      link.a->Send(pattern(link.a->mss()));
      ++queued;
    }
    link.tick();
  }
  EXPECT_EQ(link.a->rmtWnd(), 0u) << "the receiver announced a closed window";
  EXPECT_LE(link.b->receiveHeld(), 64u) << "never more than both windows' worth held";
  EXPECT_GE(link.commands[kCmdWask], 1) << "a window probe";
  EXPECT_GE(link.commands[kCmdWins], 1) << "answered with a window tell";
  // Reading reopens the window; the sender learns it by a window-tell and resumes.
  std::vector<std::uint8_t> buf(1 << 20);
  std::size_t got = 0;
  for (int t = 0; t < 2000 && got < queued * link.a->mss(); ++t) {
    for (int r; (r = link.b->Recv(buf)) > 0;) got += static_cast<std::size_t>(r);
    link.tick();
  }
  EXPECT_EQ(got, queued * link.a->mss());
  for (int t = 0; t < 5; ++t) link.tick();  // the last window-tell is still on the way
  EXPECT_GT(link.a->rmtWnd(), 0u);
}

TEST(KcpArq, RoundTripEstimateFollowsTheLinkDelay) {
  Link link(0, 50);
  tune(*link.a, true);
  tune(*link.b, true);
  for (int i = 0; i < 50; ++i) {
    link.a->Send(pattern(100));
    for (int t = 0; t < 5; ++t) link.tick();
    std::vector<std::uint8_t> buf(1000);
    while (link.b->Recv(buf) > 0) {
    }
  }
  // 50 ms each way, measured in 10 ms ticks.
  EXPECT_GE(link.a->srtt(), 90);
  EXPECT_LE(link.a->srtt(), 130);
  EXPECT_GE(link.a->rto(), static_cast<std::uint32_t>(link.a->srtt()));
}

TEST(KcpInput, MalformedDatagramsAreRejectedWithoutEffect) {
  std::vector<std::vector<std::uint8_t>> out;
  Kcp k(5, [&](std::uint8_t* d, std::size_t n) { out.emplace_back(d, d + n); });
  const auto segment = [](std::uint32_t conv, std::uint8_t cmd, std::uint32_t len,
                          std::size_t actual) {
    std::vector<std::uint8_t> d(kOverhead + actual, 0xab);
    encodeHeader(SegmentHeader{conv, cmd, 0, 32, 0, 0, 0, len}, d.data());
    return d;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int result;
  };
  const std::vector<Case> cases = {
      {"empty", {}, Kcp::kTooShort},
      {"truncated header", std::vector<std::uint8_t>(23, 0), Kcp::kTooShort},
      {"wrong conv", segment(6, kCmdPush, 4, 4), Kcp::kWrongConv},
      {"length beyond the datagram", segment(5, kCmdPush, 1000, 10), Kcp::kLyingLength},
      {"huge length", segment(5, kCmdPush, 0xffffffff, 10), Kcp::kLyingLength},
      {"unknown command", segment(5, 99, 0, 0), Kcp::kBadCommand},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(k.Input(c.bytes, 0, true, true), c.result) << c.name;
  }
  EXPECT_EQ(k.receiveHeld(), 0u);
  EXPECT_EQ(k.PeekSize(), -1);
  // A segment far beyond the receive window is acknowledged nowhere and not stored.
  auto far = segment(5, kCmdPush, 4, 4);
  encodeHeader(SegmentHeader{5, kCmdPush, 0, 32, 0, 1000000, 0, 4}, far.data());
  EXPECT_EQ(k.Input(far, 0, true, true), Kcp::kOk);
  EXPECT_EQ(k.receiveHeld(), 0u);
}

// A peer may push segments that carry no data: each is an empty message, read as such.
TEST(KcpInput, APushWithoutDataIsReadAsAnEmptyMessage) {
  Kcp k(5, [](std::uint8_t*, std::size_t) {});
  std::vector<std::uint8_t> datagram(2 * kOverhead + 3, 0);
  encodeHeader(SegmentHeader{5, kCmdPush, 0, 32, 0, 0, 0, 0}, datagram.data());
  encodeHeader(SegmentHeader{5, kCmdPush, 0, 32, 0, 1, 0, 3}, datagram.data() + kOverhead);
  std::fill(datagram.end() - 3, datagram.end(), std::uint8_t{'x'});
  ASSERT_EQ(k.Input(datagram, 0, true, true), Kcp::kOk);

  std::array<std::uint8_t, 8> out{};
  EXPECT_EQ(k.Recv(out), 0);
  EXPECT_EQ(k.Recv(out), 3);
  EXPECT_EQ(out[0], 'x');
  EXPECT_EQ(k.Recv(out), -1);
}

// Acknowledgements echo the sender's own timestamps back, so a peer can make a round trip
// look as long as 2^31 - 1 ms: the estimate must stay sane and the timeout at its cap.
TEST(KcpInput, AcknowledgementsWithAncientTimestampsKeepTheTimeoutAtItsCap) {
  Kcp k(5, [](std::uint8_t*, std::size_t) {});
  k.NoDelay(1, 10, 2, 1);  // no congestion window: all three leave at once
  const std::vector<std::uint8_t> message(100, 1);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(k.Send(message), 0);
  k.Flush(0);
  const std::uint32_t now = 0x7ffffff0;
  for (std::uint32_t sn = 0; sn < 3; ++sn) {
    std::vector<std::uint8_t> ack(kOverhead);
    encodeHeader(SegmentHeader{5, kCmdAck, 0, 32, 0, sn, 0, 0}, ack.data());
    ASSERT_EQ(k.Input(ack, now, true, false), Kcp::kOk);
  }
  EXPECT_GT(k.srtt(), 0);
  EXPECT_EQ(k.rto(), 60000u);
  EXPECT_EQ(k.WaitSnd(), 0);
}

// Anyone who can send from the sender's address can make the receiver acknowledge a segment
// it holds already, echoing whatever timestamp the forgery carried. The sender has no such
// segment in flight, so that acknowledgement says nothing about the round trip: taken as a
// sample, a timestamp of 0 made the timeout as long as the process had run (up to its 60 s
// cap), and a session then waited that long to resend anything lost at the end of a burst.
TEST(KcpInput, AcknowledgementsOfSegmentsNotInFlightLeaveTheRoundTripAlone) {
  std::vector<std::vector<std::uint8_t>> wire;
  Kcp sender(9, [&](std::uint8_t* d, std::size_t n) { wire.emplace_back(d, d + n); });
  std::vector<std::vector<std::uint8_t>> acks;
  Kcp receiver(9, [&](std::uint8_t* d, std::size_t n) { acks.emplace_back(d, d + n); });
  for (Kcp* k : {&sender, &receiver}) k->NoDelay(1, 10, 2, 1);
  constexpr std::uint32_t start = 100000;  // the process has run for 100 s
  sender.Send(pattern(100));
  sender.Flush(start);
  ASSERT_EQ(wire.size(), 1u);
  receiver.Input(wire[0], start + 2, true, true);
  ASSERT_EQ(acks.size(), 1u);
  sender.Input(acks[0], start + 4, true, false);
  ASSERT_EQ(sender.WaitSnd(), 0);
  const auto srtt = sender.srtt();
  const auto rto = sender.rto();
  ASSERT_LT(rto, 1000u);

  std::vector<std::uint8_t> forged(kOverhead);
  encodeHeader(SegmentHeader{9, kCmdPush, 0, 32, 0, 0, 0, 0}, forged.data());
  acks.clear();
  receiver.Input(forged, start + 10, true, true);
  ASSERT_EQ(acks.size(), 1u) << "the receiver acknowledges the copy again";
  EXPECT_EQ(sender.Input(acks[0], start + 12, true, false), Kcp::kOk);
  EXPECT_EQ(sender.srtt(), srtt);
  EXPECT_EQ(sender.rto(), rto);
}

TEST(KcpSettings, MtuBoundsAndReservedRoom) {
  Kcp k(1, [](std::uint8_t*, std::size_t) {});
  EXPECT_EQ(k.mss(), kMtuDefault - kOverhead);
  EXPECT_TRUE(k.ReserveBytes(8));
  EXPECT_EQ(k.mss(), kMtuDefault - kOverhead - 8);
  EXPECT_FALSE(k.SetMtu(40));
  EXPECT_TRUE(k.SetMtu(500));
  EXPECT_EQ(k.mss(), 500 - kOverhead - 8);
  k.NoDelay(1, 1, 2, 1);
  EXPECT_EQ(k.interval(), 10u) << "the interval is clamped to at least 10 ms";
}

}  // namespace
}  // namespace vex::kcp
