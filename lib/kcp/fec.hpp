// Forward error correction in kcp-go's framing. Every datagram of a session with FEC starts
// with a 6-byte header: sequence id (u32 little-endian) and type (u16: 0xf1 data, 0xf2
// parity). A data shard then carries its own size (u16, counting these two bytes) and the
// KCP datagram. Sequence ids run over groups of dataShards data shards followed by
// parityShards parity shards; parity is systematic Reed-Solomon over the shard bodies (size
// field included) padded with zeros to the longest one of the group.
#pragma once

#include "kcp/reed_solomon.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <vector>

namespace vex::kcp {

inline constexpr std::size_t kFecHeaderSize = 6;
inline constexpr std::size_t kFecHeaderSizePlus2 = kFecHeaderSize + 2;
inline constexpr std::uint16_t kFecTypeData = 0xf1;
inline constexpr std::uint16_t kFecTypeParity = 0xf2;
// The largest datagram of a session (kcp-go's limit too).
inline constexpr std::size_t kMtuLimit = 1500;

class FecEncoder {
 public:
  FecEncoder(int dataShards, int parityShards);

  // `packet` is a finished datagram of `size` bytes (at most kMtuLimit) whose first
  // kFecHeaderSizePlus2 bytes are room for the header and size field: fills them in. When
  // this completes a group, the group's parity datagrams are handed to `emit`.
  void Encode(std::uint8_t* packet, std::size_t size,
              const std::function<void(const std::uint8_t*, std::size_t)>& emit);

 private:
  void mark(std::uint8_t* header, std::uint16_t type);

  ReedSolomon rs_;
  const int data_;
  const int total_;
  const std::uint32_t paws_;  // sequence ids wrap at a multiple of the group size
  std::uint32_t next_ = 0;
  int count_ = 0;
  std::size_t maxSize_ = 0;
  std::vector<std::vector<std::uint8_t>> shards_;  // kMtuLimit bytes each
};

struct FecDecoderStats {
  std::uint64_t recovered = 0;     // data shards rebuilt
  std::uint64_t parityShards = 0;  // parity shards taken in
  std::uint64_t errors = 0;        // bad shards, failed rebuilds, impossible sizes
  std::uint64_t shortShards = 0;   // groups dropped before all their data was there
  std::uint64_t stale = 0;         // shards of groups already given up
};

class FecDecoder {
 public:
  struct Options {
    std::uint32_t expireMs = 60000;  // a group waits this long for its shards
    std::size_t maxGroups = 3;       // groups held at once
  };
  FecDecoder(int dataShards, int parityShards) : FecDecoder(dataShards, parityShards, Options{}) {}
  FecDecoder(int dataShards, int parityShards, Options options);

  // Takes one FEC datagram (header included). Data shards rebuilt from parity are handed
  // to `recovered` as KCP datagrams (size field checked and removed).
  void Decode(std::span<const std::uint8_t> packet, std::uint32_t now,
              const std::function<void(std::span<const std::uint8_t>)>& recovered);

  const FecDecoderStats& stats() const noexcept { return stats_; }
  std::size_t groupsHeld() const noexcept { return groups_.size(); }
  // Bytes of shard storage held.
  std::size_t bytesHeld() const noexcept;

 private:
  struct Group {
    std::uint32_t base = 0;
    std::uint32_t firstSeen = 0;
    int count = 0;
    int dataCount = 0;
    bool done = false;
    std::vector<std::uint16_t> lens;    // 0: not arrived
    std::vector<std::uint8_t> storage;  // total x kMtuLimit, freed once done
  };

  Group* findOrMake(std::uint32_t base, std::uint32_t now);
  void drop(Group& g);
  void finish(Group& g);
  void rebuild(Group& g, const std::function<void(std::span<const std::uint8_t>)>& recovered);

  ReedSolomon rs_;
  const int data_;
  const int total_;
  const Options options_;
  std::deque<Group> groups_;  // ordered by base, oldest first
  std::vector<std::uint8_t> spare_;
  FecDecoderStats stats_;
};

}  // namespace vex::kcp
