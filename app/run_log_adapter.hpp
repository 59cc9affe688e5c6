// runLogAdapter: the leveled log facility's output into the run log, known to the facility
// as "vxcgui".
#pragma once

#include "common/logs.hpp"

#include <string_view>

namespace vex {

inline constexpr std::string_view kRunLogAdapterName = "vxcgui";

// The run-log type of a facility level: 0 to 3 "error", 4 "warning", 5 to 7 "info".
std::string_view entryTypeForLevel(int level);

class runLogAdapter final : public logs::Adapter {
 public:
  vex::Error Init(std::string_view /*config*/) override { return {}; }
  // `message` is already "[E] [file.cpp:12]  text"; it becomes a run-log entry stamped `when`.
  void WriteMsg(std::chrono::system_clock::time_point when, std::string_view message,
                int level) override;
  void Flush() override {}
  void Destroy() override {}
};

}  // namespace vex
