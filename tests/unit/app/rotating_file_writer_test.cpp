// The rotating file writer: size counting from an existing file, rotation exactly past the
// limit, the backup chain, truncation and reopening.
#include "app/rotating_file_writer.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace vex {
namespace {

namespace fs = std::filesystem;

// Runs the writer on real files in a per-process folder and judges it by file sizes, contents and
// which backups exist. Most tests prepare the files first, then open the writer, since it counts
// the bytes already in the file towards the limit. A write that would pass the limit first moves
// the current file to backup 1 and shifts older backups down.
constexpr std::int64_t kLimit = rotatingFileWriter::kMaxSize;

class RotatingFileWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vxc-rotating-test-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = dir_ / "x.log";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The number goes after the full name, giving "x.log.1", with the extension kept.
  fs::path backup(int n) const { return fs::path(path_.string() + "." + std::to_string(n)); }

  static void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Returns null after recording a failure, because ASSERT macros cannot be used in a function
  // that returns a value. Callers must assert the result before using it.
  std::unique_ptr<rotatingFileWriter> open() {
    auto writer = newRotatingFileWriter(path_);
    EXPECT_TRUE(writer.ok()) << writer.error().message();
    return writer ? std::move(*writer) : nullptr;
  }

  fs::path dir_;
  fs::path path_;
};

TEST_F(RotatingFileWriterTest, RotatesOnlyWhenAWriteWouldPassTheLimit) {
  struct Case {
    std::int64_t existing;
    std::size_t written;
    bool rotates;
  };
  const Case cases[] = {
      {kLimit - 1, 1, false},  // reaches the limit exactly
      {kLimit, 1, true},       // one byte past it
      {1, static_cast<std::size_t>(kLimit), true},
      {0, static_cast<std::size_t>(kLimit) + 100, false},  // an empty file takes any write whole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.existing) + "+" + std::to_string(c.written));
    // A backup left by the previous case would make a case without rotation look as if it had
    // rotated.
    fs::remove(backup(1));
    writeFile(path_, std::string(static_cast<std::size_t>(c.existing), 'o'));
    auto writer = open();
    ASSERT_TRUE(writer);
    const IoResult result = writer->Write(std::string(c.written, 'n'));
    EXPECT_FALSE(result.err);
    EXPECT_EQ(result.n, c.written);
    EXPECT_EQ(fs::exists(backup(1)), c.rotates);
    // A write is never split: the backup holds just the earlier bytes and the new file holds the
    // whole write.
    if (c.rotates) {
      EXPECT_EQ(fs::file_size(backup(1)), static_cast<std::uintmax_t>(c.existing));
      EXPECT_EQ(fs::file_size(path_), c.written);
    } else {
      EXPECT_EQ(fs::file_size(path_), static_cast<std::uintmax_t>(c.existing) + c.written);
    }
  }
}

TEST_F(RotatingFileWriterTest, AnOversizedWriteIsFollowedByARotation) {
  auto writer = open();
  ASSERT_TRUE(writer);
  // The file is empty, so the write goes in whole at limit + 1 bytes; even one more byte then
  // forces a rotation.
  writer->Write(std::string(static_cast<std::size_t>(kLimit) + 1, 'a'));
  EXPECT_FALSE(fs::exists(backup(1)));
  writer->Write("b");
  EXPECT_EQ(fs::file_size(backup(1)), static_cast<std::uintmax_t>(kLimit) + 1);
  EXPECT_EQ(readFile(path_), "b");
}

TEST_F(RotatingFileWriterTest, KeepsThreeBackupsNewestFirst) {
  // The file is already at the limit, so the next write rotates: "two" moves to backup 3, "one" to
  // backup 2, the full file to backup 1, and "three" is dropped.
  writeFile(path_, std::string(static_cast<std::size_t>(kLimit), 'c'));
  writeFile(backup(1), "one");
  writeFile(backup(2), "two");
  writeFile(backup(3), "three");
  auto writer = open();
  ASSERT_TRUE(writer);
  writer->Write("new");
  EXPECT_EQ(readFile(path_), "new");
  EXPECT_EQ(fs::file_size(backup(1)), static_cast<std::uintmax_t>(kLimit));
  EXPECT_EQ(readFile(backup(2)), "one");
  EXPECT_EQ(readFile(backup(3)), "two");
  EXPECT_FALSE(fs::exists(backup(4)));
}

TEST_F(RotatingFileWriterTest, SizeCountsWhatThisWriterWroteAcrossRotations) {
  auto writer = open();
  ASSERT_TRUE(writer);
  // Integer division rounds down, so three thirds never exceed the limit. Adding the remainder
  // plus one byte reaches limit + 1 and causes the first rotation.
  const std::string third(static_cast<std::size_t>(kLimit / 3), 'x');
  for (int i = 0; i < 3; ++i) writer->Write(third);
  EXPECT_FALSE(fs::exists(backup(1)));
  writer->Write(std::string(static_cast<std::size_t>(kLimit % 3) + 1, 'y'));
  EXPECT_TRUE(fs::exists(backup(1)));
  // The short "y" file takes two thirds and rotates on the third write; the next file takes three
  // and rotates on the sixth. With the earlier rotation that makes three, which puts the first
  // file in backup 3.
  for (int i = 0; i < 6; ++i) writer->Write(third);  // two more rotations' worth
  // The first file has moved down to the oldest backup.
  EXPECT_EQ(fs::file_size(backup(3)), 3 * third.size());
}

TEST_F(RotatingFileWriterTest, TruncationEmptiesTheFileAndKeepsBackups) {
  writeFile(backup(1), "old");
  auto writer = open();
  ASSERT_TRUE(writer);
  writer->Write("some lines\n");
  EXPECT_FALSE(writer->truncate());
  EXPECT_EQ(readFile(path_), "");
  EXPECT_EQ(readFile(backup(1)), "old");
  // Writing must resume at the start of the emptied file, not at the old offset.
  writer->Write("after\n");
  EXPECT_EQ(readFile(path_), "after\n");
}

TEST_F(RotatingFileWriterTest, TruncationRecreatesAMissingFile) {
  auto writer = open();
  ASSERT_TRUE(writer);
  // The name disappears while the writer still has the file open, so truncating the open file
  // alone would not bring it back.
  fs::remove(path_);
  EXPECT_FALSE(writer->truncate());
  EXPECT_TRUE(fs::exists(path_));
}

TEST_F(RotatingFileWriterTest, AWriteAfterCloseReopensAndAppends) {
  writeFile(path_, "kept\n");
  auto writer = open();
  ASSERT_TRUE(writer);
  EXPECT_FALSE(writer->Close());
  // Closing twice is not an error.
  EXPECT_FALSE(writer->Close());
  writer->Write("more\n");
  EXPECT_EQ(readFile(path_), "kept\nmore\n");
}

TEST_F(RotatingFileWriterTest, OpeningInAMissingFolderFailsAndAWriteReportsIt) {
  EXPECT_FALSE(newRotatingFileWriter(dir_ / "missing" / "x.log").ok());
  // Constructing the writer directly bypasses the check made by newRotatingFileWriter, so the
  // failure surfaces in Write, with zero bytes counted.
  rotatingFileWriter writer(dir_ / "missing" / "x.log");
  const IoResult result = writer.Write("lost");
  EXPECT_TRUE(result.err);
  EXPECT_EQ(result.n, 0u);
}

}  // namespace
}  // namespace vex
