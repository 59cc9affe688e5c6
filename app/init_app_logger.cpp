// The application's logging set-up.
#include "app/init_app_logger.hpp"

#include "app/app_log.hpp"
#include "app/client_log_store.hpp"
#include "app/logs_folder.hpp"
#include "app/run_log.hpp"
#include "app/run_log_adapter.hpp"
#include "common/plain_log.hpp"

namespace vex {
namespace {

// Registered once as the program loads. It lives in this file so that every program that
// sets up its logging links the registration too.
[[maybe_unused]] const bool kRunLogAdapterRegistered = [] {
  logs::Register(std::string(kRunLogAdapterName), [] { return std::make_unique<runLogAdapter>(); });
  return true;
}();

}  // namespace

void initAppLogger() {
  logs::Reset();
  logs::EnableFuncCallDepth(true);
  logs::SetLogFuncCallDepth(3);
  logs::SetLevel(static_cast<int>(logs::Level::Debug));
  logs::SetLogger(kRunLogAdapterName);

  openRunLogFile();

  auto writer = newRotatingFileWriter(logsFolder() / "vxc-gui.log");
  appLog().setFile(writer ? std::move(*writer) : nullptr);

  plainlog::SetSink([](std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    appLog().Info(line);
  });
}

void reopenLogFiles() {
  reopenRunLogFile();
  if (auto writer = newRotatingFileWriter(logsFolder() / "vxc-gui.log")) {
    appLog().setFile(std::move(*writer));
  }
  reopenAllLogStores();
}

}  // namespace vex
