// Per-profile stores: file names by profile tag, the JSON line of each entry, the registry,
// closing, and the logs folder taken from the data file.
#include "app/client_log_store.hpp"

#include "app/log_text.hpp"
#include "app/logs_folder.hpp"
#include "logging_test_env.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace vex {
namespace {

namespace fs = std::filesystem;
using test::lines;
using test::readFile;

// Writes entries through the per-profile log stores and judges them by the files left on disk. The
// helper log() looks a store up by client id and writes one entry, and fileLines() reads back the
// file that getClientLogFilePath names for the same id. The base fixture gives each test its own
// logs folder, and closes the stores before removing it.
class ClientLogStoreTest : public test::LoggingTest {
 protected:
  // The text travels as the argument of %s, so a percent sign in it is never taken as a format.
  void log(const std::string& clientId, std::string_view type, std::string_view text) {
    getClientLogStore(clientId)->log(type, "%s", MakeFormatArgs(text));
  }
  std::vector<std::string> fileLines(const std::string& clientId) {
    return lines(readFile(getClientLogFilePath(clientId)));
  }
};

TEST_F(ClientLogStoreTest, TheLogsFolderComesFromTheSettingOrDefaultsToTheConfigFolder) {
  EXPECT_EQ(logsFolder(), logs_);
  EXPECT_TRUE(fs::is_directory(logs_));
  setLogDir("");
  EXPECT_EQ(logsFolder(), test::defaultLogsFolder());
  // Saving the setting does not make the folders; both missing levels must exist once logsFolder()
  // has been asked.
  setLogDir((logs_ / "deeper" / "still").string());
  EXPECT_EQ(logsFolder(), logs_ / "deeper" / "still");
  EXPECT_TRUE(fs::is_directory(logs_ / "deeper" / "still"));
}

TEST_F(ClientLogStoreTest, FilesAreNamedByProfileTag) {
  const std::string id = "1.2.3.4:8024|secret-key";
  EXPECT_EQ(getClientLogFilePath(id), logs_ / ("vxc-client-" + profileTag(id) + ".log"));
}

TEST_F(ClientLogStoreTest, EachEntryIsOneCompactJsonLineInKeyOrder) {
  const std::string id = "1.2.3.4:80|k";
  // Logged as info, but the expected line says success: the words "Successful connection" in the
  // message decide the type.
  getClientLogStore(id)->log("info", "Successful connection with server %s",
                             MakeFormatArgs(std::string("1.2.3.4:80")));
  log(id, "warning", "a <b> & \"c\"");
  const auto got = fileLines(id);
  ASSERT_EQ(got.size(), 2u);
  const std::string tag = profileTag(id);
  const std::string stamp =
      R"("timestamp":"[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}")";
  EXPECT_TRUE(std::regex_match(
      got[0],
      std::regex(
          "\\{" + stamp +
          R"(,"message":"Successful connection with server 1\.2\.3\.4:80","type":"success","clientId":")" +
          tag + "\"\\}")))
      << got[0];
  EXPECT_TRUE(std::regex_match(
      got[1],
      std::regex("\\{" + stamp +
                 R"(,"message":"a \\u003cb\\u003e \\u0026 \\"c\\"","type":"warning","clientId":")" +
                 tag + "\"\\}")))
      << got[1];
  // lines() drops line ends, so the final newline has to be checked on the raw text.
  EXPECT_EQ(readFile(getClientLogFilePath(id)).back(), '\n');
}

TEST_F(ClientLogStoreTest, TheSameKeyAtTwoAddressesWritesTwoFiles) {
  log("a:1|abc", "info", "from a");
  log("b:2|abc", "info", "from b");
  EXPECT_NE(getClientLogFilePath("a:1|abc"), getClientLogFilePath("b:2|abc"));
  ASSERT_EQ(fileLines("a:1|abc").size(), 1u);
  ASSERT_EQ(fileLines("b:2|abc").size(), 1u);
  EXPECT_NE(fileLines("a:1|abc")[0].find("from a"), std::string::npos);
  EXPECT_NE(fileLines("b:2|abc")[0].find("from b"), std::string::npos);
}

TEST_F(ClientLogStoreTest, TheRegistryGivesOneStorePerIdUntilAllAreClosed) {
  const auto first = getClientLogStore("a:1|k");
  EXPECT_EQ(getClientLogStore("a:1|k"), first);
  EXPECT_NE(getClientLogStore("a:2|k"), first);
  closeAllLogStores();
  // A caller may still hold a store after all are closed; logging through it must be harmless and
  // leave no line.
  first->log("info", "%s", MakeFormatArgs(std::string("after close")));
  EXPECT_TRUE(fileLines("a:1|k").empty());
  const auto second = getClientLogStore("a:1|k");
  EXPECT_NE(second, first);
  log("a:1|k", "info", "reopened");
  EXPECT_EQ(fileLines("a:1|k").size(), 1u);
}

TEST_F(ClientLogStoreTest, AClosedStoreWritesNothing) {
  const auto store = getClientLogStore("a:1|k");
  log("a:1|k", "info", "one");
  store->close();
  // Closing twice must do no harm.
  store->close();
  // A store closed on its own stays registered, so this lookup finds the closed one and the entry
  // is dropped. After closeAllLogStores() the same lookup would open a new store.
  log("a:1|k", "info", "two");
  EXPECT_EQ(fileLines("a:1|k").size(), 1u);
}

TEST_F(ClientLogStoreTest, AStoreWhoseFileCannotOpenWritesNothing) {
  // The file's name is taken by a folder, so it cannot be opened for writing.
  fs::create_directories(getClientLogFilePath("a:1|k"));
  // A failed open still yields a store that can be called; its entries go nowhere.
  const auto store = newClientLogStore("a:1|k");
  store->log("error", "%s", MakeFormatArgs(std::string("nowhere")));
  EXPECT_TRUE(fs::is_directory(getClientLogFilePath("a:1|k")));
}

}  // namespace
}  // namespace vex
