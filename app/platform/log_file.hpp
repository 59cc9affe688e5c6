// An open log file written without buffering: each write goes straight to the operating
// system, so a line is on disk (or lost) by the time the writer's lock is released.
#pragma once

#include "common/result.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace vex::platform {

class LogFile {
 public:
  // Opens `path` write-only for appending, creating it when missing. The file is readable by
  // its owner only (mode 0600; an existing file's wider mode is narrowed), and a symbolic link
  // at `path` is refused rather than followed, so a planted link cannot redirect the log.
  static Result<LogFile> openForAppend(const std::filesystem::path& path);
  // Like openForAppend, but for reading and writing, and cuts the file to length 0.
  static Result<LogFile> openEmptied(const std::filesystem::path& path);

  LogFile(LogFile&& other) noexcept;
  LogFile& operator=(LogFile&& other) noexcept;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile();

  // The file's current length in bytes.
  Result<std::int64_t> length() const;
  // Writes all of `bytes` unless the system refuses; the count is what did reach the file.
  IoResult write(std::string_view bytes);
  // Closes the handle; the file is closed afterwards even when this reports an error.
  Error close();

 private:
  explicit LogFile(int handle) : handle_(handle) {}
  // The system's own calls, one file per system: a write of some of `bytes` (the count, or -1
  // with errno set), and a close (0, or -1 with errno set).
  static std::ptrdiff_t writeSome(int handle, std::string_view bytes);
  static int closeHandle(int handle);
  // A failed runtime call (`call`: "write", "close"…) with errno `code`, in the runtime's words.
  static Error callError(std::string_view call, int code);

  int handle_ = -1;  // the C runtime's descriptor, -1 once closed
};

}  // namespace vex::platform
