// Churner threads: transfers one after another, each counted by how it ended.
#include "churn.hpp"

#include "transfer.hpp"

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

namespace soak {

// Threads start in the body, once every member is initialised, since `churn` uses them at once.
// `phase` and `tally` are held by reference and must outlive the threads.
Churners::Churners(ChurnOptions options, ServerPhase& phase, Tally& tally, Clock::time_point begin)
    : options_(options), phase_(phase), tally_(tally), begin_(begin) {
  for (int i = 0; i < options_.churners; ++i) threads_.emplace_back([this, i] { churn(i); });
}

// The flag is read only between transfers. A second call finds no threads left, so the destructor
// may follow an explicit stop.
void Churners::stop() {
  stopping_ = true;
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
}

void Churners::report(const char* what, std::uint64_t bytes, std::uint64_t received,
                      const std::string& detail) {
  // The first few are enough to investigate; the counts carry the rest.
  if (reports_.fetch_add(1) >= 20) return;
  const double at = std::chrono::duration<double>(Clock::now() - begin_).count();
  std::fprintf(stderr, "soak: %.1f s: transfer of %llu bytes %s after %llu bytes: %s\n", at,
               static_cast<unsigned long long>(bytes), what,
               static_cast<unsigned long long>(received), detail.c_str());
}

void Churners::churn(int index) {
  // Every thread gets its own generator and seed: with seed 1, threads 0 and 1 use 1000003 and
  // 1000004.
  std::mt19937_64 random(options_.seed * 1000003 + static_cast<std::uint64_t>(index));
  // Sizes spread evenly over orders of magnitude: many small transfers and some large ones.
  std::uniform_real_distribution<double> logSize(0,
                                                 std::log(static_cast<double>(options_.maxBytes)));
  std::uniform_int_distribution<int> percent(0, 99);
  while (!stopping_) {
    TransferPlan plan;
    plan.port = options_.port;
    // With a limit of 1 MiB the logarithm runs from 0 to about 13.86. Its midpoint, 6.93, gives
    // 1024 bytes, so about half the transfers stay below 1 KiB.
    plan.bytes = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::exp(logSize(random))));
    plan.seed = random();
    plan.stallSeconds = options_.stallSeconds;
    // Draws run from 0 to 99, so 0 percent never abandons and 100 always does.
    plan.abandon = percent(random) < options_.abandonPercent;
    if (plan.abandon) {
      // The remainder is always below `bytes`, so the transfer is given up before its end. The
      // minimum size of 1 rules out a division by zero.
      plan.abandonAt = random() % plan.bytes;
      plan.reset = random() % 2 == 0;
    }
    // Taken before the transfer starts, so that a server restart during it shows up in
    // `changedSince`.
    const ServerPhase::Mark start = phase_.mark();
    const TransferResult result = runTransfer(plan);
    tally_.bytesVerified += result.received;
    switch (result.outcome) {
      case Outcome::Unreachable:
        // No server listens: it is being restarted. Try again shortly.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        break;
      case Outcome::Completed:
        ++tally_.completed;
        phase_.completed(start);
        break;
      case Outcome::Abandoned:
        ++tally_.abandoned;
        break;
      case Outcome::Corrupted:
        ++tally_.failed;
        ++tally_.corrupted;
        report("corrupted", plan.bytes, result.received, result.detail);
        break;
      case Outcome::Cut:
      case Outcome::Stalled: {
        // True when the tunnel was not yet proven at the start and no byte came back. Such
        // transfers are also tallied as unserved, and the pause below keeps the thread from
        // retrying in a tight loop.
        const bool beforeReconnect = !start.proven && result.received == 0;
        if (cutIsAllowed(start, phase_.changedSince(start), result.received)) {
          ++tally_.interrupted;
        } else {
          ++tally_.failed;
          report(outcomeName(result.outcome), plan.bytes, result.received, result.detail);
        }
        if (beforeReconnect) {
          ++tally_.unserved;
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        break;
      }
    }
  }
}

}  // namespace soak
