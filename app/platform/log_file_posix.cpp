// Log files on POSIX systems: plain descriptors opened with O_APPEND or O_TRUNC.
#include "app/platform/log_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace vex::platform {
namespace {

Error systemError(std::string_view operation, const std::filesystem::path& path, int code) {
  return Error(error_code(code, boost::system::generic_category()),
               std::string(operation) + " " + path.string() + ": " + std::strerror(code));
}

Result<int> openWith(const std::filesystem::path& path, int flags, mode_t mode) {
  const int fd = ::open(path.c_str(), flags | O_CREAT | O_CLOEXEC, mode);
  if (fd < 0) return systemError("open", path, errno);
  return fd;
}

}  // namespace

Result<LogFile> LogFile::openForAppend(const std::filesystem::path& path) {
  auto fd = openWith(path, O_WRONLY | O_APPEND, 0644);
  if (!fd) return fd.error();
  return LogFile(*fd);
}

Result<LogFile> LogFile::openEmptied(const std::filesystem::path& path) {
  auto fd = openWith(path, O_RDWR | O_TRUNC, 0666);
  if (!fd) return fd.error();
  return LogFile(*fd);
}

LogFile::LogFile(LogFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

LogFile& LogFile::operator=(LogFile&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

LogFile::~LogFile() {
  close();
}

Result<std::int64_t> LogFile::length() const {
  struct stat info {};
  if (::fstat(handle_, &info) != 0) {
    const int code = errno;
    return Error(error_code(code, boost::system::generic_category()),
                 std::string("stat: ") + std::strerror(code));
  }
  return static_cast<std::int64_t>(info.st_size);
}

IoResult LogFile::write(std::string_view bytes) {
  IoResult result;
  while (result.n < bytes.size()) {
    const ssize_t n = ::write(handle_, bytes.data() + result.n, bytes.size() - result.n);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      result.err = Error(error_code(code, boost::system::generic_category()),
                         std::string("write: ") + std::strerror(code));
      break;
    }
    result.n += static_cast<std::size_t>(n);
  }
  return result;
}

Error LogFile::close() {
  if (handle_ < 0) return {};
  // The descriptor is gone after close() even when it fails, so it is never retried.
  const int fd = std::exchange(handle_, -1);
  if (::close(fd) != 0) {
    const int code = errno;
    return Error(error_code(code, boost::system::generic_category()),
                 std::string("close: ") + std::strerror(code));
  }
  return {};
}

}  // namespace vex::platform
