// What log files share on every system: they hold a C runtime descriptor, which moves with
// the object and is closed with it, write whole buffers through the system's own write call,
// and report failed calls with the runtime's error texts.
#include "app/platform/log_file.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace vex::platform {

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

IoResult LogFile::write(std::string_view bytes) {
  IoResult result;
  while (result.n < bytes.size()) {
    const std::ptrdiff_t n = writeSome(handle_, bytes.substr(result.n));
    if (n < 0) {
      result.err = callError("write", errno);
      break;
    }
    result.n += static_cast<std::size_t>(n);
  }
  return result;
}

Error LogFile::close() {
  if (handle_ < 0) return {};
  // The descriptor is gone after a close even when it fails, so it is never retried.
  const int handle = std::exchange(handle_, -1);
  if (closeHandle(handle) != 0) return callError("close", errno);
  return {};
}

Error LogFile::callError(std::string_view call, int code) {
  return Error(error_code(code, boost::system::generic_category()),
               std::string(call) + ": " + std::strerror(code));
}

}  // namespace vex::platform
