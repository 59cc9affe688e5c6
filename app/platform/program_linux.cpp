// The running program on Linux: /proc/self/exe, and private folders made with mkdtemp.
#include "app/platform/program.hpp"

#include <stdlib.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace vex::platform {

namespace fs = std::filesystem;

Result<fs::path> runningExecutable() {
  std::error_code ec;
  fs::path path = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return Error::Message("readlink /proc/self/exe: " + ec.message());
  fs::path resolved = fs::canonical(path, ec);
  if (ec) return Error::Message("resolve " + path.string() + ": " + ec.message());
  return resolved;
}

std::string_view osName() {
  return "linux";
}

std::string_view executableSuffix() {
  return "";
}

Result<fs::path> makePrivateFolder(const fs::path& root, std::string_view prefix) {
  std::string pattern = (root / (std::string(prefix) + "XXXXXX")).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkdtemp creates the folder with mode 0700 and fails rather than reuse an existing one.
  if (::mkdtemp(buffer.data()) == nullptr) {
    const int code = errno;
    return Error::Message("mkdir " + pattern + ": " + std::generic_category().message(code));
  }
  return fs::path(buffer.data());
}

}  // namespace vex::platform
