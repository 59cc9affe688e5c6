// What other local users can do to the files on POSIX systems: log files are private and never
// opened through a planted symbolic link, the logs folder is private, and the data file's
// temporary file is a fresh one, so a link at a predictable name redirects nothing.
#include "app/folders.hpp"
#include "app/platform/log_file.hpp"
#include "app/platform/private_file.hpp"
#include "app/rotating_file_writer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>

namespace vex {
namespace {

namespace fs = std::filesystem;
using platform::LogFile;

// Creates real files, links and folders in a folder of its own and inspects their modes and
// contents afterwards. SetUp sets the umask to 0 for the whole process and TearDown puts it back,
// so the modes seen are those the code asked for. The log file tests go through kLogOpens to put
// both ways of opening under the same checks, and the rest call the rotating writer,
// createPrivateFolders and replaceFilePrivately.
class FilePrivacyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("vxc-file-privacy-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    previousUmask_ = ::umask(0);  // modes as created, not as a umask trims them
  }
  void TearDown() override {
    ::umask(previousUmask_);
    fs::remove_all(root_);
  }

  static mode_t modeOf(const fs::path& path) {
    struct stat info {};
    // lstat looks at the link itself and not its target. If it fails, the zeroed struct gives mode
    // 0, which matches none of the expected modes.
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
  }
  static std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path root_;
  mode_t previousUmask_ = 0;
};

// Pairs an opener with the label that SCOPED_TRACE prints, so a failure tells which one was
// running.
struct LogOpen {
  const char* name;
  std::function<Result<LogFile>(const fs::path&)> open;
};

const LogOpen kLogOpens[] = {
    {"append", LogFile::openForAppend},
    {"emptied", LogFile::openEmptied},
};

TEST_F(FilePrivacyTest, LogFilesAreCreatedPrivateAndWiderOnesAreNarrowed) {
  for (const LogOpen& how : kLogOpens) {
    SCOPED_TRACE(how.name);
    const fs::path fresh = root_ / (std::string(how.name) + "-fresh.log");
    ASSERT_TRUE(how.open(fresh).ok());
    EXPECT_EQ(modeOf(fresh), 0600u);

    const fs::path old = root_ / (std::string(how.name) + "-old.log");
    std::ofstream(old) << "old\n";
    // The mode passed at creation has no effect on a file that already exists, so the opener must
    // change 0644 to 0600 itself.
    fs::permissions(old, static_cast<fs::perms>(0644));
    ASSERT_TRUE(how.open(old).ok());
    EXPECT_EQ(modeOf(old), 0600u);
  }
}

TEST_F(FilePrivacyTest, TheRotatingWriterCreatesItsFilesPrivate) {
  const fs::path path = root_ / "x.log";
  auto writer = newRotatingFileWriter(path);
  ASSERT_TRUE(writer.ok());
  EXPECT_EQ(modeOf(path), 0600u);
  // The returned error is true when something failed, so ASSERT_FALSE means the truncation worked.
  // It must not widen the mode.
  ASSERT_FALSE((*writer)->truncate());
  EXPECT_EQ(modeOf(path), 0600u);
}

TEST_F(FilePrivacyTest, ALinkPlantedAtALogFilesNameIsRefusedAndItsTargetUntouched) {
  const fs::path victim = root_ / "victim";
  std::ofstream(victim) << "precious";
  fs::permissions(victim, static_cast<fs::perms>(0644));
  const fs::path log = root_ / "x.log";
  fs::create_symlink(victim, log);
  for (const LogOpen& how : kLogOpens) {
    SCOPED_TRACE(how.name);
    auto opened = how.open(log);
    ASSERT_FALSE(opened.ok());
    // This is the text of ELOOP, which open gives for a link in the last place when told not to
    // follow it. The link leads to an ordinary file, so there is no real loop.
    EXPECT_EQ(opened.error().message(),
              "open " + log.string() + ": Too many levels of symbolic links");
    // Following the link would show here: openEmptied would have cleared the target, and narrowing
    // would have turned its 0644 into 0600.
    EXPECT_EQ(readFile(victim), "precious");
    EXPECT_EQ(modeOf(victim), 0644u);
  }
}

TEST_F(FilePrivacyTest, CreatedLogFoldersArePrivateAndExistingOnesKeepTheirMode) {
  const fs::path shared = root_ / "shared";
  fs::create_directory(shared);
  fs::permissions(shared, static_cast<fs::perms>(0755));
  // Two levels are missing below shared. Both are created as 0700, while shared keeps 0755.
  createPrivateFolders(shared / "a" / "logs");
  EXPECT_EQ(modeOf(shared), 0755u);
  EXPECT_EQ(modeOf(shared / "a"), 0700u);
  EXPECT_EQ(modeOf(shared / "a" / "logs"), 0700u);
}

TEST_F(FilePrivacyTest, TheDataFileIsPrivateAndALinkAtTheOldTemporaryNameIsNotFollowed) {
  const fs::path victim = root_ / "victim";
  std::ofstream(victim) << "precious";
  const fs::path file = root_ / "vxc_data.json";
  // A save that wrote to this fixed name would go through the link and overwrite the victim.
  fs::create_symlink(victim, root_ / "vxc_data.json.tmp");
  ASSERT_FALSE(platform::replaceFilePrivately(file, "{}"));
  EXPECT_EQ(readFile(file), "{}");
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(readFile(victim), "precious");
  EXPECT_TRUE(fs::is_symlink(root_ / "vxc_data.json.tmp"));
}

TEST_F(FilePrivacyTest, ADataFileThatCannotBeCreatedNamesTheStepAndTheReason) {
  // The parent folder is missing, so creating the temporary file is the step that fails. The
  // message shows the XXXXXX pattern, not a generated name, which keeps it predictable.
  const fs::path file = root_ / "missing" / "vxc_data.json";
  EXPECT_EQ(platform::replaceFilePrivately(file, "{}").message(),
            "create " + file.string() + ".tmp-XXXXXX: No such file or directory");
}

}  // namespace
}  // namespace vex
