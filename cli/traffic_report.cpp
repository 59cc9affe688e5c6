// The periodic and on-demand traffic lines of `vxc run`.
#include "cli/traffic_report.hpp"

#include "app/log_text.hpp"
#include "app/run_log.hpp"
#include "common/engine.hpp"

#include <boost/asio/post.hpp>

#include <csignal>

namespace vex {

// Writes traffic lines to the run log, once a period and on SIGUSR1. Start creates the object and
// posts the first arming to its strand; each wait that ends without an error reports and arms
// itself again, while a cancelled one ends there. Pending handlers share ownership, so the object
// can outlive the caller's pointer.
std::shared_ptr<TrafficReport> TrafficReport::Start(std::shared_ptr<Supervisor> supervisor,
                                                    std::vector<ShortClient> profiles,
                                                    std::chrono::steady_clock::duration period) {
  auto report = std::make_shared<TrafficReport>(Private{}, std::move(supervisor),
                                                std::move(profiles), period);
  // Arming waits until make_shared has returned, because shared_from_this needs an existing owner.
  asio::post(report->strand_, [report] {
    report->armTimer();
    report->armSignal();
  });
  return report;
}

TrafficReport::TrafficReport(Private, std::shared_ptr<Supervisor> supervisor,
                             std::vector<ShortClient> profiles,
                             std::chrono::steady_clock::duration period)
    : supervisor_(std::move(supervisor)),
      profiles_(std::move(profiles)),
      period_(period),
      strand_(asio::make_strand(engine().context())),
      timer_(strand_),
      signal_(strand_, SIGUSR1) {}

void TrafficReport::Stop() {
  // Posted so that the cancels cannot run alongside a handler using the same timer or signal set;
  // Stop returns without waiting for them.
  asio::post(strand_, [self = shared_from_this()] {
    self->timer_.cancel();
    error_code ignored;
    self->signal_.cancel(ignored);
  });
}

void TrafficReport::report() {
  std::vector<std::string> ids;
  ids.reserve(profiles_.size());
  for (const ShortClient& p : profiles_) ids.push_back(clientIdOf(p));
  // The states are matched to the ids by index, so both must have the same order and length.
  const std::vector<LiveState> states = supervisor_->liveStates(ids);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    appendRunMessage(
        "info", "[I] [" + profileTag(ids[i]) + "] traffic " + trafficSummary(states[i].Traffic));
  }
}

void TrafficReport::armTimer() {
  // Counted anew after each report, so the time spent reporting adds to the interval.
  timer_.expires_after(period_);
  timer_.async_wait([self = shared_from_this()](const error_code& ec) {
    if (ec) return;
    self->report();
    self->armTimer();
  });
}

void TrafficReport::armSignal() {
  signal_.async_wait([self = shared_from_this()](const error_code& ec, int) {
    if (ec) return;
    self->report();
    self->armSignal();
  });
}

}  // namespace vex
