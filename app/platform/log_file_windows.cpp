// Log files on Windows through the C runtime's descriptor calls, in binary mode so that line
// feeds are written as they are.
#include "app/platform/log_file.hpp"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace vex::platform {
namespace {

Error runtimeError(std::string_view operation, int code) {
  return Error(error_code(code, boost::system::generic_category()),
               std::string(operation) + ": " + std::strerror(code));
}

Result<int> openWith(const std::filesystem::path& path, int flags) {
  const int fd =
      ::_wopen(path.c_str(), flags | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    const int code = errno;  // read before building the message can disturb it
    return runtimeError("open " + path.string(), code);
  }
  return fd;
}

}  // namespace

Result<LogFile> LogFile::openForAppend(const std::filesystem::path& path) {
  auto fd = openWith(path, _O_WRONLY | _O_APPEND);
  if (!fd) return fd.error();
  return LogFile(*fd);
}

Result<LogFile> LogFile::openEmptied(const std::filesystem::path& path) {
  auto fd = openWith(path, _O_RDWR | _O_TRUNC);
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
  const __int64 length = ::_filelengthi64(handle_);
  if (length < 0) return runtimeError("stat", errno);
  return static_cast<std::int64_t>(length);
}

IoResult LogFile::write(std::string_view bytes) {
  IoResult result;
  while (result.n < bytes.size()) {
    const std::size_t chunk = std::min<std::size_t>(bytes.size() - result.n, 1u << 30);
    const int n = ::_write(handle_, bytes.data() + result.n, static_cast<unsigned>(chunk));
    if (n < 0) {
      result.err = runtimeError("write", errno);
      break;
    }
    result.n += static_cast<std::size_t>(n);
  }
  return result;
}

Error LogFile::close() {
  if (handle_ < 0) return {};
  const int fd = std::exchange(handle_, -1);
  if (::_close(fd) != 0) return runtimeError("close", errno);
  return {};
}

}  // namespace vex::platform
