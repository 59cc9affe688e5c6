// The session's table of live streams by id, under a reader-writer lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace vex::mux {

class conn;

class connMap {
 public:
  std::shared_ptr<conn> Get(std::int32_t id) const {
    std::shared_lock lock(mu_);
    auto it = streams_.find(id);
    return it == streams_.end() ? nullptr : it->second;
  }
  // Enters `stream` under `id` unless the id is taken; false when it is. An id never
  // changes hands while its stream lives: a stream pushed out of the table would be missed by
  // the session's teardown and wait for ever, holding the session.
  bool Insert(std::int32_t id, std::shared_ptr<conn> stream) {
    std::unique_lock lock(mu_);
    return streams_.try_emplace(id, std::move(stream)).second;
  }
  // Removes the entry of `id` if it is `stream`'s.
  void Delete(std::int32_t id, const conn* stream) {
    std::unique_lock lock(mu_);
    auto it = streams_.find(id);
    if (it != streams_.end() && it->second.get() == stream) streams_.erase(it);
  }
  std::size_t Size() const {
    std::shared_lock lock(mu_);
    return streams_.size();
  }
  // Every stream, for closing them all: each close removes its own entry.
  std::vector<std::shared_ptr<conn>> Snapshot() const {
    std::shared_lock lock(mu_);
    std::vector<std::shared_ptr<conn>> all;
    all.reserve(streams_.size());
    for (const auto& [id, stream] : streams_) all.push_back(stream);
    return all;
  }

 private:
  mutable std::shared_mutex mu_;
  std::unordered_map<std::int32_t, std::shared_ptr<conn>> streams_;
};

// The next locally allocated id: the counter rises by one and starts over at 1 once it is
// within 10000 of the largest signed 32-bit value; ids in use are skipped.
std::int32_t getId(std::atomic<std::int32_t>& counter, const connMap& table);

}  // namespace vex::mux
