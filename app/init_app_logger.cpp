// The application's logging set-up.
#include "app/init_app_logger.hpp"

#include "app/app_log.hpp"
#include "app/logs_folder.hpp"
#include "app/run_log.hpp"
#include "app/run_log_adapter.hpp"
#include "common/plain_log.hpp"

namespace vex {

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

}  // namespace vex
