// Reed-Solomon coding and the FEC framing: recovery from every loss pattern the parity can
// cover, the two GF kernels agreeing, and the decoder's limits under hostile input.
#include "kcp/fec.hpp"
#include "kcp/kcp.hpp"
#include "kcp/reed_solomon.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace vex::kcp {
namespace {

std::vector<std::vector<std::uint8_t>> randomShards(int count, std::size_t len, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::vector<std::uint8_t>> shards(static_cast<std::size_t>(count),
                                                std::vector<std::uint8_t>(len));
  for (auto& s : shards) {
    for (auto& b : s) b = static_cast<std::uint8_t>(rng());
  }
  return shards;
}

TEST(ReedSolomon, DataRowsAreSystematicAndKnownSmallMatrix) {
  // For 2 data shards and 1 parity shard: Vandermonde rows (1,0), (1,1), (1,2); the top
  // square is its own inverse in GF(2^8), so the parity row is (1,2) times it: (1^2, 2).
  ReedSolomon rs(2, 1);
  ASSERT_EQ(rs.parityRows().size(), 2u);
  EXPECT_EQ(rs.parityRows()[0], 3);
  EXPECT_EQ(rs.parityRows()[1], 2);
}

TEST(ReedSolomon, RebuildsEveryLossPatternTheParityCovers) {
  const int data = 150, parity = 3;
  ReedSolomon rs(data, parity);
  const std::size_t len = 300;
  const auto original = randomShards(data, len, 1);
  std::vector<std::vector<std::uint8_t>> shards = original;
  shards.resize(data + parity, std::vector<std::uint8_t>(len));
  std::vector<const std::uint8_t*> in;
  std::vector<std::uint8_t*> out;
  for (int i = 0; i < data; ++i) in.push_back(shards[i].data());
  for (int j = 0; j < parity; ++j) out.push_back(shards[data + j].data());
  rs.Encode(in, out, len);

  const std::vector<std::vector<int>> patterns = {
      {0}, {149}, {0, 1, 2}, {10, 77, 149}, {5, 150}, {3, 151, 152}, {150, 151, 152}};
  for (const auto& lost : patterns) {
    auto work = shards;
    std::unique_ptr<bool[]> present(new bool[data + parity]);
    for (int i = 0; i < data + parity; ++i) present[i] = true;
    for (int i : lost) {
      present[i] = false;
      std::fill(work[i].begin(), work[i].end(), 0);
    }
    std::vector<std::uint8_t*> ptrs;
    for (auto& s : work) ptrs.push_back(s.data());
    ASSERT_TRUE(rs.ReconstructData(ptrs, std::span<const bool>(present.get(), data + parity), len));
    for (int i = 0; i < data; ++i) ASSERT_EQ(work[i], original[i]) << "shard " << i;
  }
  // Four data shards lost: beyond three parity shards.
  std::unique_ptr<bool[]> present(new bool[data + parity]);
  for (int i = 0; i < data + parity; ++i) present[i] = i >= 4;
  std::vector<std::uint8_t*> ptrs;
  for (auto& s : shards) ptrs.push_back(s.data());
  EXPECT_FALSE(rs.ReconstructData(ptrs, std::span<const bool>(present.get(), data + parity), len));
}

TEST(ReedSolomon, TableAndIsalKernelsAgree) {
  if (!haveIsal()) GTEST_SKIP() << "built without ISA-L";
  ReedSolomon rs(150, 3);
  const std::size_t len = 1392;
  const auto data = randomShards(150, len, 2);
  std::vector<const std::uint8_t*> in;
  for (auto& d : data) in.push_back(d.data());
  auto a = randomShards(3, len, 3), b = a;
  std::vector<std::uint8_t*> outA, outB;
  for (int j = 0; j < 3; ++j) {
    outA.push_back(a[j].data());
    outB.push_back(b[j].data());
  }
  mulTable(rs.parityRows(), in, outA, len);
  mulIsal(isalTables(rs.parityRows(), 150, 3), in, outB, len);
  EXPECT_EQ(a, b);
}

// A KCP-sized datagram with room for the FEC header, numbered by its first data bytes.
std::vector<std::uint8_t> datagram(std::size_t size, int n) {
  std::vector<std::uint8_t> d(size, 0);
  for (std::size_t i = kFecHeaderSizePlus2; i < size; ++i) {
    d[i] = static_cast<std::uint8_t>(n * 7 + i);
  }
  return d;
}

TEST(Fec, LostDataShardsComeBackFromParity) {
  const int data = 10, parity = 3;
  FecEncoder enc(data, parity);
  FecDecoder dec(data, parity);
  std::vector<std::vector<std::uint8_t>> wire;
  std::vector<std::vector<std::uint8_t>> sent;
  for (int i = 0; i < data; ++i) {
    auto d = datagram(100 + static_cast<std::size_t>(i) * 37, i);  // unequal sizes
    enc.Encode(d.data(), d.size(),
               [&](const std::uint8_t* p, std::size_t n) { wire.emplace_back(p, p + n); });
    wire.insert(wire.end() - (i == data - 1 ? parity : 0), d);
    sent.push_back(d);
  }
  ASSERT_EQ(wire.size(), static_cast<std::size_t>(data + parity));
  // Headers: sequence ids 0..12, data type then parity type.
  for (int i = 0; i < data + parity; ++i) {
    EXPECT_EQ(wire[i][0], i);
    EXPECT_EQ(wire[i][4], i < data ? 0xf1 : 0xf2);
  }
  std::vector<std::vector<std::uint8_t>> rebuilt;
  for (int i = 0; i < data + parity; ++i) {
    if (i == 2 || i == 5 || i == 9) continue;  // lost on the way
    dec.Decode(wire[i], 0,
               [&](std::span<const std::uint8_t> r) { rebuilt.emplace_back(r.begin(), r.end()); });
  }
  ASSERT_EQ(rebuilt.size(), 3u);
  EXPECT_EQ(dec.stats().recovered, 3u);
  const int lost[] = {2, 5, 9};
  for (int k = 0; k < 3; ++k) {
    const auto& s = sent[lost[k]];
    EXPECT_EQ(rebuilt[k], std::vector<std::uint8_t>(s.begin() + kFecHeaderSizePlus2, s.end()));
  }
  EXPECT_EQ(dec.groupsHeld(), 1u);
  EXPECT_EQ(dec.bytesHeld(), (data + parity) * kMtuLimit) << "the group's storage is reused";
}

TEST(Fec, HostileShardsNeitherCrashNorGrowMemory) {
  const int data = 150, parity = 3;
  FecDecoder dec(data, parity, FecDecoder::Options{.expireMs = 1000, .maxGroups = 3});
  int rebuilt = 0;
  const auto count = [&](std::span<const std::uint8_t>) { ++rebuilt; };
  const auto shard = [](std::uint32_t seqid, std::uint16_t type, std::size_t size) {
    std::vector<std::uint8_t> p(size, 0x5a);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(seqid >> (8 * i));
    p[4] = static_cast<std::uint8_t>(type);
    p[5] = static_cast<std::uint8_t>(type >> 8);
    return p;
  };
  // Too short, too long, and a type that disagrees with the position in the group.
  dec.Decode(shard(0, kFecTypeData, 7), 0, count);
  dec.Decode(shard(0, kFecTypeData, kMtuLimit + 1), 0, count);
  dec.Decode(shard(151, kFecTypeData, 100), 0, count);
  dec.Decode(shard(3, kFecTypeParity, 100), 0, count);
  EXPECT_EQ(dec.stats().errors, 4u);
  EXPECT_EQ(dec.groupsHeld(), 0u);

  // Enough shards to rebuild, but every size field lies (0x5a5a > the shard): nothing is
  // handed on as data.
  for (std::uint32_t i = 0; i < 150; ++i) {
    if (i == 7) continue;
    dec.Decode(shard(i, kFecTypeData, 200), 0, count);
  }
  dec.Decode(shard(150, kFecTypeParity, 200), 0, count);
  EXPECT_EQ(rebuilt, 0);
  EXPECT_GE(dec.stats().errors, 5u);

  // A flood of parity for ever new and for old groups: at most three groups are held.
  for (std::uint32_t g = 1; g < 2000; ++g) {
    dec.Decode(shard(g * 153 + 150, kFecTypeParity, 1400), 1, count);
    dec.Decode(shard((g % 5) * 153 + 151, kFecTypeParity, 1400), 1, count);
    ASSERT_LE(dec.groupsHeld(), 3u);
    ASSERT_LE(dec.bytesHeld(), 4u * 153 * kMtuLimit);
  }
  EXPECT_GT(dec.stats().stale, 0u);
  EXPECT_GT(dec.stats().shortShards, 0u);
  // Groups expire once their time has passed.
  dec.Decode(shard(999999u * 153, kFecTypeData, 100), 5000, count);
  EXPECT_EQ(dec.groupsHeld(), 1u);
}

TEST(Fec, ParityShardsCloseEachGroup) {
  FecEncoder enc(2, 1);
  std::vector<std::uint32_t> ids;
  std::vector<std::uint8_t> d(64, 0);
  const auto grab = [&](const std::uint8_t* p, std::size_t) {
    ids.push_back(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
  };
  for (int g = 0; g < 4; ++g) {
    enc.Encode(d.data(), d.size(), grab);
    enc.Encode(d.data(), d.size(), grab);
  }
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{2, 5, 8, 11}));
}

}  // namespace
}  // namespace vex::kcp
