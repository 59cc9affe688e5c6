// The recording output behind LogRecorder.
#include "support/log_recorder.hpp"

#include "common/logs.hpp"

#include <mutex>

namespace vex::test {
namespace {

// Records log messages through an adapter registered with the log facility under a fixed name. The
// adapter holds no state and appends to one process-wide list behind a mutex. Building a
// LogRecorder registers the adapter the first time, empties the list and then attaches the
// adapter; destroying it detaches the adapter but leaves the list.
constexpr std::string_view kAdapterName = "test-recorder";

struct Sink {
  std::mutex mu;
  std::vector<LoggedMessage> messages;
};

Sink& sink() {
  // Never deleted, so a thread that logs during program exit still finds it.
  static Sink* const instance = new Sink;
  return *instance;
}

class RecordingAdapter final : public logs::Adapter {
 public:
  Error Init(std::string_view) override { return {}; }
  void WriteMsg(std::chrono::system_clock::time_point, std::string_view message,
                int level) override {
    std::lock_guard lock(sink().mu);
    sink().messages.push_back({level, std::string(message)});
  }
  void Flush() override {}
  void Destroy() override {}
};

void registerOnce() {
  // A local static is initialised once, even with several threads calling.
  static const bool registered = [] {
    logs::Register(std::string(kAdapterName), [] { return std::make_unique<RecordingAdapter>(); });
    return true;
  }();
  (void)registered;
}

}  // namespace

LogRecorder::LogRecorder() {
  registerOnce();
  {
    std::lock_guard lock(sink().mu);
    sink().messages.clear();
  }
  logs::SetLogger(kAdapterName);
}

LogRecorder::~LogRecorder() {
  logs::DelLogger(kAdapterName);
}

std::vector<LoggedMessage> LogRecorder::messages() const {
  std::lock_guard lock(sink().mu);
  return sink().messages;
}

bool LogRecorder::contains(int level, std::string_view fragment) const {
  for (const auto& m : messages()) {
    if (m.level == level && m.text.find(fragment) != std::string::npos) return true;
  }
  return false;
}

std::string LogRecorder::dump() const {
  std::string out;
  for (const auto& m : messages()) out += std::to_string(m.level) + " " + m.text + "\n";
  return out;
}

}  // namespace vex::test
