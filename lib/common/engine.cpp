// The engine's contexts, their threads and the placement of sessions.
#include "common/engine.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace vex {

Engine::Engine(unsigned contexts) {
  contexts = std::max(contexts, 1u);
  slots_.reserve(contexts);
  // The slots are complete before a thread starts, so tasks calling context() read a vector that
  // no longer changes.
  for (unsigned i = 0; i < contexts; ++i) slots_.push_back(std::make_unique<Slot>());
  for (auto& slot : slots_) {
    slot->thread = std::thread([context = &slot->context] { context->run(); });
  }
}

Engine::~Engine() {
  stop();
}

// Must not run on an engine thread, which would then join itself. Each context is told to stop
// before the first join, so the threads wind down together; handlers still queued are not run.
void Engine::stop() {
  for (auto& slot : slots_) {
    slot->work.reset();
    slot->context.stop();
  }
  for (auto& slot : slots_) {
    if (slot->thread.joinable()) slot->thread.join();
  }
}

asio::io_context& Engine::context() {
  for (auto& slot : slots_) {
    if (slot->context.get_executor().running_in_this_thread()) return slot->context;
  }
  return leastLoaded().context;
}

Home Engine::place() {
  Slot& slot = leastLoaded();
  slot.sessions.fetch_add(1, std::memory_order_relaxed);
  // Owns no memory: the deleter only lowers the count once the last Home copy goes, so the engine
  // must outlive its Homes.
  std::shared_ptr<void> placement(
      &slot, [](Slot* placed) { placed->sessions.fetch_sub(1, std::memory_order_relaxed); });
  return Home(slot.context.get_executor(), std::move(placement));
}

Engine::Slot& Engine::leastLoaded() {
  // Ties go round the contexts, so that work started from outside spreads over idle ones.
  const std::size_t start = nextTie_.fetch_add(1, std::memory_order_relaxed) % slots_.size();
  Slot* best = slots_[start].get();
  for (std::size_t i = 1; i < slots_.size(); ++i) {
    Slot* candidate = slots_[(start + i) % slots_.size()].get();
    // Strictly less, so the first slot visited wins a tie: with counts 2, 1, 1, start 2 picks slot
    // 2 and start 1 picks slot 1.
    if (candidate->sessions.load(std::memory_order_relaxed) <
        best->sessions.load(std::memory_order_relaxed)) {
      best = candidate;
    }
  }
  return *best;
}

unsigned Engine::defaultContextCount() noexcept {
  // hardware_concurrency() may return 0 when the count is unknown; the clamp lifts that to 1.
  return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

Engine& engine() {
  static Engine* const instance = new Engine(Engine::defaultContextCount());
  return *instance;
}

void onTaskEnd(std::exception_ptr failure) {
  // A null pointer means that the task returned normally.
  if (!failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vex: a task ended by an exception: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "vex: a task ended by an unknown exception\n");
  }
  std::abort();
}

}  // namespace vex
