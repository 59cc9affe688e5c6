// A whole run of stored profiles against the test server, with the application's logging,
// followed by a search of every file it left: the verify key may stand in the data file and
// nowhere else.
#include "app/client_log_store.hpp"
#include "app/init_app_logger.hpp"
#include "app/profile_store.hpp"
#include "app/run_log.hpp"
#include "common/engine.hpp"
#include "support/eventually.hpp"
#include "testserver/test_server.hpp"

#include "support/run_task.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace vex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kGoodKey = "KeyThatMustNotLeak-7f3a";
constexpr const char* kRefusedKey = "RefusedKeyNeverShown-91c2";

std::string contentsOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using test::eventually;

TEST(KeyPrivacyTest, AfterARunTheKeysStandOnlyInTheDataFile) {
  const fs::path root =
      fs::temp_directory_path() / ("vxc-key-privacy-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  initAppLogger();

  auto server = testserver::TestServer::Start(engine().executor(), {.verifyKey = kGoodKey});
  ASSERT_TRUE(server.ok());
  const std::string address = server.value()->bridgeAddress();

  auto supervisor = Supervisor::Create({});
  ProfileStore store(supervisor);
  store.addShortcut(ShortClient{"good", address, kGoodKey});
  store.addShortcut(ShortClient{"refused", address, kRefusedKey});
  for (const auto& p : store.snapshotShortcuts()) {
    supervisor->ToggleClient(p.Name, p.Addr, p.Key, p.TLS, true);
  }
  ASSERT_TRUE(eventually([&] { return store.snapshotShortcuts()[0].Status == "connected"; }));
  // The refused profile has tried at least once and logged its refusal.
  ASSERT_TRUE(eventually([&] {
    for (const auto& entry : runLogSnapshot()) {
      if (entry.Message.find("Validation key Re****** incorrect") != std::string::npos) return true;
    }
    return false;
  }));
  for (const auto& p : store.snapshotShortcuts()) {
    supervisor->ToggleClient(p.Name, p.Addr, p.Key, p.TLS, false);
  }
  server.value()->Stop();
  closeAllLogStores();

  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string text = contentsOf(entry.path());
    const bool dataFile = entry.path().filename() == "vxc_data.json";
    for (const char* key : {kGoodKey, kRefusedKey}) {
      EXPECT_EQ(text.find(key) != std::string::npos, dataFile) << entry.path() << " / " << key;
    }
  }
  EXPECT_GE(files, 4);  // the data file, the run log, the app log and the profiles' files
  for (const auto& entry : runLogSnapshot()) {
    EXPECT_EQ(entry.Message.find(kGoodKey), std::string::npos) << entry.Message;
    EXPECT_EQ(entry.Message.find(kRefusedKey), std::string::npos) << entry.Message;
  }
  ::unsetenv("XDG_CONFIG_HOME");
  fs::remove_all(root);
}

}  // namespace
}  // namespace vex
