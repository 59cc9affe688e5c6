// A process-wide free list of heap objects of one type, bounded so that a burst does not pin
// its peak. Objects are handed back already cleared by their owner.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

namespace vex::mux {

template <class T, std::size_t MaxIdle>
class ObjectPool {
 public:
  T* Get() {
    {
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        T* object = idle_.back();
        idle_.pop_back();
        return object;
      }
    }
    return new T;
  }

  void Put(T* object) {
    {
      std::lock_guard lock(mu_);
      if (idle_.size() < MaxIdle) {
        idle_.push_back(object);
        return;
      }
    }
    delete object;
  }

 private:
  std::mutex mu_;
  std::vector<T*> idle_;
};

}  // namespace vex::mux
