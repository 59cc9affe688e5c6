// `vxc run`'s traffic report: one run-log line per profile with its bytes, rates, open streams
// and time connected, every minute and whenever the process gets SIGUSR1.
#pragma once

#include "app/short_client.hpp"
#include "app/supervisor.hpp"

#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <chrono>
#include <memory>
#include <vector>

namespace vex {

// Its timer and signal wait run on a strand of their own and hold the object, so Stop may be
// called from any thread.
class TrafficReport : public std::enable_shared_from_this<TrafficReport> {
  struct Private {};

 public:
  static std::shared_ptr<TrafficReport> Start(
      std::shared_ptr<Supervisor> supervisor, std::vector<ShortClient> profiles,
      std::chrono::steady_clock::duration period = std::chrono::minutes(1));
  TrafficReport(Private, std::shared_ptr<Supervisor> supervisor, std::vector<ShortClient> profiles,
                std::chrono::steady_clock::duration period);

  void Stop();

 private:
  void report();
  void armTimer();
  void armSignal();

  std::shared_ptr<Supervisor> supervisor_;
  std::vector<ShortClient> profiles_;
  std::chrono::steady_clock::duration period_;
  asio::strand<asio::io_context::executor_type> strand_;
  asio::steady_timer timer_;
  asio::signal_set signal_;
};

}  // namespace vex
