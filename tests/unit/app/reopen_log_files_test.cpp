// A changed logs folder taken into use at once: the run log, the app log and a running
// profile's store close their old files and go on in the new folder, losing nothing.
#include "app/app_log.hpp"
#include "app/client_log_store.hpp"
#include "app/init_app_logger.hpp"
#include "app/run_log.hpp"
#include "logging_test_env.hpp"

#include <gtest/gtest.h>

namespace vex {
namespace {

namespace fs = std::filesystem;
using test::readFile;

class ReopenLogFilesTest : public test::LoggingTest {
 protected:
  // The logs go back to the folder the other tests of this process expect before this
  // test's folder is removed: a file still open in it cannot be removed everywhere.
  void TearDown() override {
    closeAllLogStores();
    setLogDir("");
    reopenLogFiles();
    test::LoggingTest::TearDown();
  }

  // One entry through each outlet.
  static void logEverywhere(const std::string& store, const std::string& text) {
    appendRunMessage("info", text);
    appLog().Info(text);
    getClientLogStore(store)->log("info", "%s", MakeFormatArgs(text));
  }
};

TEST_F(ReopenLogFilesTest, EveryLogGoesOnInTheNewFolderAndTheOldFilesKeepWhatTheyHad) {
  const std::string profile = "a:1|k";
  const fs::path storeName = getClientLogFilePath(profile).filename();
  reopenLogFiles();  // the run log and the app log start in this test's folder
  const fs::path before = logs_;
  logEverywhere(profile, "written before the move");

  const fs::path after = logs_ / "moved";
  setLogDir(after.string());
  reopenLogFiles();
  logEverywhere(profile, "written after the move");

  for (const fs::path& name : {fs::path("vxc-client.log"), fs::path("vxc-gui.log"), storeName}) {
    SCOPED_TRACE(name.string());
    const std::string old = readFile(before / name);
    const std::string fresh = readFile(after / name);
    EXPECT_NE(old.find("written before the move"), std::string::npos);
    EXPECT_EQ(old.find("written after the move"), std::string::npos);
    EXPECT_NE(fresh.find("written after the move"), std::string::npos);
    EXPECT_EQ(fresh.find("written before the move"), std::string::npos);
  }
}

}  // namespace
}  // namespace vex
