// ringBuffer: the run log's memory, the latest 3000 entries, allocated whole once.
#pragma once

#include "app/connection_log.hpp"

#include <cstddef>
#include <vector>

namespace vex {

class ringBuffer {
 public:
  static constexpr std::size_t kCapacity = 3000;

  ringBuffer() : buf(kCapacity) {}

  // Adds an entry; a full ring drops its oldest one.
  void push(ConnectionLog entry);
  // The entries, oldest first.
  std::vector<ConnectionLog> snapshot() const;
  void clear();

 private:
  std::vector<ConnectionLog> buf;
  std::size_t start = 0;  // index of the oldest entry
  std::size_t count = 0;  // entries held
};

}  // namespace vex
