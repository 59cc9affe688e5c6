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

Result<std::int64_t> LogFile::length() const {
  struct stat info {};
  if (::fstat(handle_, &info) != 0) return callError("stat", errno);
  return static_cast<std::int64_t>(info.st_size);
}

std::ptrdiff_t LogFile::writeSome(int handle, std::string_view bytes) {
  for (;;) {
    const ssize_t n = ::write(handle, bytes.data(), bytes.size());
    if (n >= 0 || errno != EINTR) return n;
  }
}

int LogFile::closeHandle(int handle) {
  return ::close(handle);
}

}  // namespace vex::platform
