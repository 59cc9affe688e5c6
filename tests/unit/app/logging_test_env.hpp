// Shared set-up of the logging tests: one configuration folder per test process, where the
// logging is initialised once (as the application does at start-up), and a fresh logs folder
// per test, chosen through the data file's "logDir" setting.
#pragma once

#include "app/client_log_store.hpp"
#include "app/data_file.hpp"
#include "app/init_app_logger.hpp"
#include "app/run_log.hpp"
#include "support/environment.hpp"
#include "support/remove_tree.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace vex::test {

namespace fs = std::filesystem;

inline fs::path loggingRoot() {
  return fs::temp_directory_path() / ("vxc-logging-test-" + std::to_string(::getpid()));
}

// The run log and the app log are opened once per process, in the default logs folder.
inline fs::path defaultLogsFolder() {
  return loggingRoot() / "vxc" / "logs";
}

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

class LoggingEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    fs::remove_all(loggingRoot());
    fs::create_directories(loggingRoot());
    useConfigHome(loggingRoot());
    initAppLogger();
  }
  // The run log and the app log stay open until the process ends.
  void TearDown() override { removeTreeAsFarAsPossible(loggingRoot()); }
};

class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int serial = 0;
    logs_ = loggingRoot() / ("test-logs-" + std::to_string(++serial));
    setLogDir(logs_.string());
    clearRunLogs();
  }
  void TearDown() override {
    closeAllLogStores();
    setLogDir("");
    fs::remove_all(logs_);
  }

  static void setLogDir(const std::string& dir) {
    const std::lock_guard lock(storeMu());
    PersistentStore document = loadForUpdateLocked().document;
    document.Settings.LogDir = dir;
    savePersistentStoreLocked(document);
  }

  fs::path logs_;  // this test's logs folder
};

}  // namespace vex::test
