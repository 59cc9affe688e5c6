// Log files on POSIX systems: plain descriptors opened with O_APPEND or O_TRUNC, private to the
// owner and never through a symbolic link.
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

constexpr mode_t kPrivateMode = 0600;

Result<int> openPrivately(const std::filesystem::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kPrivateMode);
  if (fd < 0) return systemError("open", path, errno);
  // Files made by earlier versions were readable by everyone; narrowing is best effort, since
  // a file of another owner cannot be changed and is still ours to write to.
  struct stat info {};
  if (::fstat(fd, &info) == 0 && (info.st_mode & 0777 & ~kPrivateMode) != 0) {
    ::fchmod(fd, kPrivateMode);
  }
  return fd;
}

}  // namespace

Result<LogFile> LogFile::openForAppend(const std::filesystem::path& path) {
  auto fd = openPrivately(path, O_WRONLY | O_APPEND);
  if (!fd) return fd.error();
  return LogFile(*fd);
}

Result<LogFile> LogFile::openEmptied(const std::filesystem::path& path) {
  auto fd = openPrivately(path, O_RDWR | O_TRUNC);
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
