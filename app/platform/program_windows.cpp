// The running program on Windows: GetModuleFileNameW, and folders with unique random names
// in the user's own temporary folder.
#include "app/platform/program.hpp"

#include "common/utf8_path.hpp"

#include <windows.h>

#include <random>
#include <string>
#include <system_error>

namespace vex::platform {

namespace fs = std::filesystem;

Result<fs::path> runningExecutable() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      return Error::Message("GetModuleFileName: " +
                            std::system_category().message(static_cast<int>(GetLastError())));
    }
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  std::error_code ec;
  fs::path resolved = fs::canonical(fs::path(buffer), ec);
  if (ec) return Error::Message("resolve program path: " + ec.message());
  return resolved;
}

std::string_view osName() {
  return "windows";
}

std::string_view executableSuffix() {
  return ".exe";
}

Result<fs::path> makePrivateFolder(const fs::path& root, std::string_view prefix) {
  // The temporary folder is the user's own (%TEMP% under the profile), so a name that did not
  // exist before is enough; CreateDirectoryW fails instead of reusing one.
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const fs::path candidate =
        root / (std::string(prefix) + std::to_string(random()) + std::to_string(random()));
    if (CreateDirectoryW(candidate.c_str(), nullptr)) return candidate;
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      return Error::Message("mkdir " + utf8Text(candidate) + ": " +
                            std::system_category().message(static_cast<int>(GetLastError())));
    }
  }
  return Error::Message("mkdir under " + utf8Text(root) + ": no free name");
}

}  // namespace vex::platform
