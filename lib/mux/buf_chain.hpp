// bufChain: an unbounded lock-free first-in, first-out queue of non-null pointers, made of
// rings chained oldest to newest. Any number of threads push and pop at once; a pop never
// waits for an item (the blocking queues are built on top with their own signalling).
//
// Reclamation: a ring that pops have moved past is unlinked but kept alive until the chain
// itself is destroyed. A thread that loaded a ring pointer may therefore go on using it for
// as long as the chain exists, without any reference counts on the fast path. The memory
// kept is bounded: every ring is twice the size of the one before it, so all earlier rings
// together are smaller than the newest.
//
// A pusher announces itself on the ring it pushes into (`pushers`) and checks that the ring
// is still the chain's head; a pop moves the chain's tail past an empty ring only while no
// pusher is announced on it. Without this, a pusher that loaded the head just before a new
// ring was added could land its item in a ring that pops have already left, and the item
// would never come out.
#pragma once

#include <atomic>
#include <bit>
#include <cassert>
#include <cstdint>
#include <memory>
#include <thread>

namespace vex::mux {

// One ring of a power-of-two number of slots, with the head index in the high 32 bits of
// `headTail` and the tail index in the low 32 bits.
//
// Each slot holds its item together with a tag: the high 16 bits of the slot word carry
// the round of the index that stored it (index / slot count), the low 48 bits the pointer.
// A pop takes an item only when its tag matches the round of the tail index it loaded. With
// bare pointers, a popper whose loaded word went stale while other pops moved the tail on
// and pushers refilled the slot would take the newer item under the old index: the tail
// would then skip a stored item (lost) and later stop at the slot it emptied (every pop
// spinning for ever). The same check keeps a pointer pushed again a round later (pooled
// objects come back) from being taken twice.
template <class T>
class bufDequeue {
  static_assert(sizeof(T*) == 8, "slots pack a 48-bit pointer with a 16-bit round tag");

 public:
  explicit bufDequeue(std::uint32_t slots)
      : vals(std::make_unique<std::atomic<std::uint64_t>[]>(slots)),
        size_(slots),
        shift_(static_cast<std::uint32_t>(std::countr_zero(slots))) {}

  static constexpr std::uint64_t pack(std::uint32_t head, std::uint32_t tail) noexcept {
    return (std::uint64_t{head} << 32) | tail;
  }
  static constexpr std::uint32_t headOf(std::uint64_t word) noexcept {
    return static_cast<std::uint32_t>(word >> 32);
  }
  static constexpr std::uint32_t tailOf(std::uint64_t word) noexcept {
    return static_cast<std::uint32_t>(word);
  }

  std::uint32_t size() const noexcept { return size_; }

  // Claims the head slot and stores `ref` into it; false when the ring is full.
  bool pushHead(T* ref) {
    if (starving.load() != 0) std::this_thread::yield();
    std::uint64_t word = 0;
    int failures = 0;
    for (;;) {
      word = headTail.load();
      if (tailOf(word) + size_ == headOf(word)) return false;
      if (headTail.compare_exchange_weak(word, pack(headOf(word) + 1, tailOf(word)))) break;
      if (++failures >= 3) starving.store(1);
    }
    if (failures >= 3 && starving.load() != 0) starving.store(0);
    vals[headOf(word) & (size_ - 1)].store(slotValue(headOf(word), ref));
    return true;
  }

  // Takes the oldest item, or nullptr when the ring is empty.
  T* popTail() {
    for (;;) {
      const std::uint64_t word = headTail.load();
      const std::uint32_t tail = tailOf(word);
      if (headOf(word) == tail) return nullptr;
      auto& slot = vals[tail & (size_ - 1)];
      std::uint64_t value = slot.load();
      // Empty: claimed by a pusher that stores right after claiming. Another round: the
      // loaded word is stale.
      if (value == 0 || (value >> pointerBits) != roundOf(tail)) continue;
      if (!slot.compare_exchange_strong(value, 0)) continue;
      // One add moves the tail; at 0xFFFFFFFF the tail wraps to 0 without carrying into
      // the head.
      const std::uint64_t step =
          tail == 0xFFFFFFFFu ? std::uint64_t{1} - (std::uint64_t{1} << 32) : 1;
      headTail.fetch_add(step);
      return reinterpret_cast<T*>(value & pointerMask);
    }
  }

  std::atomic<std::uint64_t> headTail{0};
  std::unique_ptr<std::atomic<std::uint64_t>[]> vals;  // 0 marks an empty slot
  std::atomic<std::uint32_t> starving{0};

 private:
  static constexpr int pointerBits = 48;
  static constexpr std::uint64_t pointerMask = (std::uint64_t{1} << pointerBits) - 1;

  std::uint64_t roundOf(std::uint32_t index) const noexcept { return (index >> shift_) & 0xFFFF; }
  std::uint64_t slotValue(std::uint32_t index, T* ref) const noexcept {
    const auto bits = reinterpret_cast<std::uintptr_t>(ref);
    assert((bits & ~pointerMask) == 0 && "user-space pointers fit in 48 bits");
    return (roundOf(index) << pointerBits) | bits;
  }

  const std::uint32_t size_;
  const std::uint32_t shift_;
};

// A ring with its links, and the pushers currently announced on it.
template <class T>
struct bufChainElt {
  explicit bufChainElt(std::uint32_t slots) : ring(slots) {}

  bufDequeue<T> ring;
  std::atomic<bufChainElt*> next{nullptr};
  std::atomic<bufChainElt*> prev{nullptr};
  std::atomic<std::uint32_t> pushers{0};
  // Owns the ring chained after this one, so that every ring lives as long as the chain.
  std::unique_ptr<bufChainElt> successor;
};

template <class T>
class bufChain {
  // Declared before head and tail, which point into it.
  std::unique_ptr<bufChainElt<T>> first_;

 public:
  static constexpr std::uint32_t maxRingSize = 1u << 30;

  // `firstRingSize` must be a power of two.
  explicit bufChain(std::uint32_t firstRingSize)
      : first_(std::make_unique<bufChainElt<T>>(firstRingSize)),
        head(first_.get()),
        tail(first_.get()) {}

  // Destroys the rings, not the items left in them (their owner drains the chain first).
  ~bufChain() {
    // Unlink iteratively: a long chain of rings must not recurse once per ring.
    auto ring = std::move(first_);
    while (ring) ring = std::move(ring->successor);
  }
  bufChain(const bufChain&) = delete;
  bufChain& operator=(const bufChain&) = delete;

  // The size of the ring that follows a full ring of `slots` slots.
  static constexpr std::uint32_t nextRingSize(std::uint32_t slots) noexcept {
    return slots >= maxRingSize / 2 ? maxRingSize : slots * 2;
  }

  // Adds `ref` (never null) at the head; always succeeds.
  void pushHead(T* ref) {
    for (;;) {
      if (newChain.load() != 0) {
        std::this_thread::yield();
        continue;
      }
      bufChainElt<T>* ring = head.load();
      ring->pushers.fetch_add(1);
      if (head.load() != ring) {
        ring->pushers.fetch_sub(1);
        continue;
      }
      const bool pushed = ring->ring.pushHead(ref);
      ring->pushers.fetch_sub(1);
      if (pushed) return;
      std::uint32_t expected = 0;
      if (!newChain.compare_exchange_strong(expected, 1)) continue;
      if (head.load() != ring) {  // another thread chained a ring meanwhile
        newChain.store(0);
        continue;
      }
      addRing(ring, ref);
      return;
    }
  }

  // Takes the oldest item, or nullptr when there is none.
  T* popTail() {
    bufChainElt<T>* ring = tail.load();
    for (;;) {
      bufChainElt<T>* next = ring->next.load();
      if (T* ref = ring->ring.popTail()) return ref;
      if (next == nullptr) return nullptr;
      // The ring is empty and no longer the head. A pusher still announced on it may yet
      // land an item there, so the tail stays until it has finished.
      if (ring->pushers.load() != 0) {
        std::this_thread::yield();
        continue;
      }
      if (T* ref = ring->ring.popTail()) return ref;
      bufChainElt<T>* expected = ring;
      if (tail.compare_exchange_strong(expected, next)) next->prev.store(nullptr);
      ring = next;
    }
  }

  std::atomic<bufChainElt<T>*> head;
  std::atomic<bufChainElt<T>*> tail;
  std::atomic<std::uint32_t> newChain{0};

 private:
  void addRing(bufChainElt<T>* full, T* ref) {
    full->successor = std::make_unique<bufChainElt<T>>(nextRingSize(full->ring.size()));
    bufChainElt<T>* added = full->successor.get();
    added->prev.store(full);
    added->ring.pushHead(ref);
    head.store(added);
    full->next.store(added);
    newChain.store(0);
  }
};

}  // namespace vex::mux
