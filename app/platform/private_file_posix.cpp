// Private whole-file replacement on POSIX systems: open with mode 0600, write, fsync, rename.
#include "app/platform/private_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vex::platform {
namespace {

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

Error failed(const char* step, const std::filesystem::path& path, int code) {
  return Error(
      error_code(code, boost::system::generic_category()),
      std::string(step) + " " + path.string() + ": " + std::generic_category().message(code));
}

}  // namespace

Error replaceFilePrivately(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return failed("open", temporary, errno);
  Error outcome;
  if (!writeAll(fd, text)) {
    outcome = failed("write", temporary, errno);
  } else if (::fsync(fd) != 0) {
    outcome = failed("sync", temporary, errno);
  }
  if (::close(fd) != 0 && !outcome) outcome = failed("close", temporary, errno);
  std::error_code ec;
  if (!outcome) {
    std::filesystem::rename(temporary, path, ec);
    if (!ec) return Error();
    outcome = failed("rename", path, ec.value());
  }
  std::filesystem::remove(temporary, ec);
  return outcome;
}

}  // namespace vex::platform
