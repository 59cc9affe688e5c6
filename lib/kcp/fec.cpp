// FEC encoder and decoder in kcp-go's framing; see fec.hpp.
#include "kcp/fec.hpp"

#include "kcp/kcp.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

namespace vex::kcp {
namespace {

std::uint16_t get16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
// Each byte is widened before the shift: a byte of 128 or more moved up 24 bits would not fit a
// signed int.
std::uint32_t get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

// paws_ is the largest multiple of the group size that fits 32 bits. With 10 data and 3 parity
// shards it is 4294967287, so the last id used is 4294967286, the final parity shard of its group,
// and id % 13 stays the shard's position after the wrap to 0.
FecEncoder::FecEncoder(int dataShards, int parityShards)
    : rs_(dataShards, parityShards),
      data_(dataShards),
      total_(dataShards + parityShards),
      paws_(0xffffffffu / static_cast<std::uint32_t>(total_) * static_cast<std::uint32_t>(total_)),
      shards_(static_cast<std::size_t>(total_), std::vector<std::uint8_t>(kMtuLimit)) {}

void FecEncoder::mark(std::uint8_t* header, std::uint16_t type) {
  put32(header, next_);
  put16(header + 4, type);
  // Wrapping happens on a group boundary only: the last shard of a group is a parity one.
  next_ = type == kFecTypeParity ? (next_ + 1) % paws_ : next_ + 1;
}

// Stamps the data packet in place and keeps a copy; only parity shards go through `emit`, once the
// group's last data packet is in. The packet must leave kFecHeaderSize plus two bytes free at its
// front, and `size` counts them.
void FecEncoder::Encode(std::uint8_t* packet, std::size_t size,
                        const std::function<void(const std::uint8_t*, std::size_t)>& emit) {
  size = std::min(size, kMtuLimit);
  mark(packet, kFecTypeData);
  // The length field counts its own two bytes: a payload of 100 bytes is stored as 102. It lies in
  // the protected part, so a rebuilt shard knows where its padding starts.
  put16(packet + kFecHeaderSize, static_cast<std::uint16_t>(size - kFecHeaderSize));
  auto& shard = shards_[static_cast<std::size_t>(count_)];
  std::memcpy(shard.data() + kFecHeaderSize, packet + kFecHeaderSize, size - kFecHeaderSize);
  // Zero the tail now, so the shard is already padded whatever the group's longest is.
  std::memset(shard.data() + size, 0, kMtuLimit - size);
  maxSize_ = std::max(maxSize_, size);
  if (++count_ < data_) return;

  std::vector<const std::uint8_t*> in(static_cast<std::size_t>(data_));
  std::vector<std::uint8_t*> out(static_cast<std::size_t>(total_ - data_));
  for (int i = 0; i < data_; ++i) in[i] = shards_[i].data() + kFecHeaderSize;
  for (int j = 0; j < total_ - data_; ++j) out[j] = shards_[data_ + j].data() + kFecHeaderSize;
  // Parity covers what follows the FEC header, up to the group's longest packet; shorter shards
  // take part with their zero tails.
  rs_.Encode(in, out, maxSize_ - kFecHeaderSize);
  for (int j = data_; j < total_; ++j) {
    mark(shards_[j].data(), kFecTypeParity);
    emit(shards_[j].data(), maxSize_);
  }
  count_ = 0;
  maxSize_ = 0;
}

FecDecoder::FecDecoder(int dataShards, int parityShards, Options options)
    : rs_(dataShards, parityShards),
      data_(dataShards),
      total_(dataShards + parityShards),
      options_(options) {}

std::size_t FecDecoder::bytesHeld() const noexcept {
  std::size_t n = spare_.capacity();
  for (const auto& g : groups_) n += g.storage.capacity();
  return n;
}

// Gives up a group's storage, keeping one buffer for reuse; removing the entry from groups_ is
// left to the caller.
void FecDecoder::drop(Group& g) {
  if (!g.done && g.dataCount < data_) ++stats_.shortShards;
  if (g.storage.capacity() != 0 && spare_.capacity() == 0) spare_ = std::move(g.storage);
  g.storage = {};
}

// The group stays in groups_ without its storage, so that late shards find it done instead of
// starting the group afresh.
void FecDecoder::finish(Group& g) {
  g.done = true;
  if (spare_.capacity() == 0) spare_ = std::move(g.storage);
  g.storage = {};
  g.lens = {};
}

// groups_ is kept in ascending order of base, as timeDiff compares them, so the search can stop at
// the first later group and insert in front of it.
FecDecoder::Group* FecDecoder::findOrMake(std::uint32_t base, std::uint32_t now) {
  auto it = groups_.begin();
  for (; it != groups_.end(); ++it) {
    if (it->base == base) return &*it;
    if (timeDiff(base, it->base) < 0) break;
  }
  // A group older than every group held was given up already (or is a replay): a flood of
  // such shards must not push out the groups still being filled.
  if (it == groups_.begin() && groups_.size() >= options_.maxGroups) {
    ++stats_.stale;
    return nullptr;
  }
  Group g;
  g.base = base;
  g.firstSeen = now;
  g.lens.assign(static_cast<std::size_t>(total_), 0);
  if (spare_.capacity() != 0) {
    g.storage = std::move(spare_);
    spare_ = {};
  }
  // A reused buffer still holds bytes of an earlier group; `lens` alone tells which slots are
  // filled.
  g.storage.resize(static_cast<std::size_t>(total_) * kMtuLimit);
  const auto pos = it - groups_.begin();
  groups_.insert(it, std::move(g));
  Group* made = &groups_[static_cast<std::size_t>(pos)];
  while (groups_.size() > options_.maxGroups) {
    const bool evictingMade = made == &groups_.front();
    drop(groups_.front());
    groups_.pop_front();
    if (evictingMade) return nullptr;
    // Removing the front moves the new group down one place: with a limit of 3, a group inserted
    // at index 3 ends up at index 2.
    made = &groups_[static_cast<std::size_t>(pos) - 1];
  }
  return made;
}

void FecDecoder::Decode(std::span<const std::uint8_t> packet, std::uint32_t now,
                        const std::function<void(std::span<const std::uint8_t>)>& recovered) {
  // Only the front is tested, so a group expires no sooner than those ahead of it.
  while (!groups_.empty() &&
         timeDiff(now, groups_.front().firstSeen) > static_cast<std::int32_t>(options_.expireMs)) {
    drop(groups_.front());
    groups_.pop_front();
  }
  // The lower bound makes every stored length at least 2, which leaves 0 free to mean a missing
  // shard; the upper one keeps the body within its slot.
  if (packet.size() < kFecHeaderSizePlus2 || packet.size() > kMtuLimit) {
    ++stats_.errors;
    return;
  }
  const std::uint32_t seqid = get32(packet.data());
  const std::uint16_t type = get16(packet.data() + 4);
  // With 10 data and 3 parity shards, id 29 is position 3 of the group with base 26, a data shard;
  // id 37 is position 11, a parity shard.
  const auto idx = static_cast<int>(seqid % static_cast<std::uint32_t>(total_));
  const bool isData = idx < data_;
  if (type == kFecTypeParity) ++stats_.parityShards;
  if (isData != (type == kFecTypeData)) {
    // A shard whose position disagrees with its type: the peer groups differently.
    ++stats_.errors;
    return;
  }
  Group* g = findOrMake(seqid - static_cast<std::uint32_t>(idx), now);
  // `done` must be tested before `lens`, which finish() empties. A length already set marks a
  // duplicate.
  if (g == nullptr || g->done || g->lens[idx] != 0) return;
  const std::size_t body = packet.size() - kFecHeaderSize;
  std::memcpy(g->storage.data() + static_cast<std::size_t>(idx) * kMtuLimit,
              packet.data() + kFecHeaderSize, body);
  g->lens[idx] = static_cast<std::uint16_t>(body);
  ++g->count;
  if (isData) ++g->dataCount;
  // With all data shards received there is nothing to rebuild. Otherwise any data_ shards are
  // enough: of 10 and 3, 8 data and 2 parity shards restore the 2 missing.
  if (g->dataCount == data_) {
    finish(*g);
  } else if (g->count >= data_) {
    rebuild(*g, recovered);
  }
}

void FecDecoder::rebuild(Group& g,
                         const std::function<void(std::span<const std::uint8_t>)>& recovered) {
  std::size_t maxLen = 0;
  for (auto len : g.lens) maxLen = std::max<std::size_t>(maxLen, len);
  std::vector<std::uint8_t*> shards(static_cast<std::size_t>(total_));
  // A plain array, because a span of bool needs real bools in memory, which std::vector<bool> does
  // not offer.
  std::unique_ptr<bool[]> present(new bool[static_cast<std::size_t>(total_)]);
  for (int i = 0; i < total_; ++i) {
    std::uint8_t* s = g.storage.data() + static_cast<std::size_t>(i) * kMtuLimit;
    shards[i] = s;
    present[i] = g.lens[i] != 0;
    std::memset(s + g.lens[i], 0, maxLen - g.lens[i]);  // pad to the group's longest
  }
  // A failed group is finished as well, so further shards do not try it again.
  if (!rs_.ReconstructData(shards, std::span<const bool>(present.get(), total_), maxLen)) {
    ++stats_.errors;
    finish(g);
    return;
  }
  for (int i = 0; i < data_; ++i) {
    if (present[i]) continue;
    const std::uint8_t* s = shards[i];
    const std::size_t size = get16(s);
    // The length comes out of the reconstruction, so it is checked before use: below 2 the
    // subtraction would wrap, above maxLen the span would run past the rebuilt bytes.
    if (size < 2 || size > maxLen) {
      ++stats_.errors;
      continue;
    }
    ++stats_.recovered;
    // The span points into the group's storage and holds only during the call, which must not
    // re-enter this decoder: groups_ could change under `g`.
    recovered(std::span<const std::uint8_t>(s + 2, size - 2));
  }
  finish(g);
}

}  // namespace vex::kcp
