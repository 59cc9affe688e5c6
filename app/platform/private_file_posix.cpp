// Private whole-file replacement on POSIX systems: a fresh temporary file made by mkostemp
// beside the target (mode 0600, never an existing file or link), written, synced and renamed
// over the target, then the folder synced so that the rename itself survives a crash.
#include "app/platform/private_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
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

// Writes, syncs and closes the new file; the first failure is the outcome.
Error fillAndClose(int fd, const std::filesystem::path& temporary, std::string_view text) {
  Error outcome;
  if (!writeAll(fd, text)) {
    outcome = failed("write", temporary, errno);
  } else if (::fsync(fd) != 0) {
    outcome = failed("sync", temporary, errno);
  }
  if (::close(fd) != 0 && !outcome) outcome = failed("close", temporary, errno);
  return outcome;
}

Error syncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failed("open", folder, errno);
  Error outcome;
  if (::fsync(fd) != 0) outcome = failed("sync", folder, errno);
  ::close(fd);
  return outcome;
}

}  // namespace

Error replaceFilePrivately(const std::filesystem::path& path, std::string_view text) {
  // mkostemp fills in the X's and creates the file with O_EXCL and mode 0600.
  std::string name = path.string() + ".tmp-XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return failed("create", path.string() + ".tmp-XXXXXX", errno);
  const std::filesystem::path temporary = name;
  Error outcome = fillAndClose(fd, temporary, text);
  if (!outcome) {
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (!ec) {
      const std::filesystem::path folder = path.parent_path();
      return syncFolder(folder.empty() ? std::filesystem::path(".") : folder);
    }
    outcome = failed("rename", path, ec.value());
  }
  std::error_code ignored;
  std::filesystem::remove(temporary, ignored);
  return outcome;
}

}  // namespace vex::platform
