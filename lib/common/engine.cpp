// The engine's thread pool and the process-wide instance.
#include "common/engine.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace vex {

Engine::Engine(unsigned threads) : work_(asio::make_work_guard(context_)) {
  if (threads == 0) threads = 1;
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    threads_.emplace_back([this] { context_.run(); });
  }
}

Engine::~Engine() {
  stop();
}

void Engine::stop() {
  work_.reset();
  context_.stop();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
}

unsigned Engine::defaultThreadCount() noexcept {
  const unsigned hw = std::thread::hardware_concurrency();
  return std::clamp(hw, 2u, 4u);
}

Engine& engine() {
  static Engine* const instance = new Engine(Engine::defaultThreadCount());
  return *instance;
}

void onTaskEnd(std::exception_ptr failure) {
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
