// rotatingFileWriter: appends to one log file and, when a write would take the file past its
// size limit, first moves the file to the backups ".1" (newest) to ".3" (oldest).
#pragma once

#include "app/platform/log_file.hpp"
#include "common/result.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace vex {

class rotatingFileWriter {
 public:
  static constexpr std::int64_t kMaxSize = 5'242'880;  // 5 MiB
  static constexpr int kMaxBackups = 3;

  explicit rotatingFileWriter(std::filesystem::path path);

  // Writes all of `bytes`, rotating first when the file already holds something and would
  // grow past the limit; a write into an empty file is never split, however large. Reopens
  // the file when none is open (after a failed rotation, for instance).
  IoResult Write(std::string_view bytes);
  // Cuts the file to nothing, keeping the backups. On failure the writer holds no file.
  Error truncate();
  // Closes the file; a later Write opens it again.
  Error Close();

 private:
  friend Result<std::unique_ptr<rotatingFileWriter>> newRotatingFileWriter(
      std::filesystem::path path);

  Error openLocked();
  void rotateLocked();
  std::filesystem::path backupPath(int n) const;

  std::mutex mu;
  const std::filesystem::path path;
  const std::int64_t maxSize = kMaxSize;
  const int maxBackups = kMaxBackups;
  std::optional<platform::LogFile> file;  // guarded by mu
  std::int64_t size = 0;                  // guarded by mu: bytes in the file as counted here
};

// A writer on `path`, already open; the open failure otherwise.
Result<std::unique_ptr<rotatingFileWriter>> newRotatingFileWriter(std::filesystem::path path);

}  // namespace vex
