// Whole-file replacement on Windows: a new temporary file of a random name beside the target
// (CREATE_NEW, so nothing that already sits at that name is opened), written, flushed to disk
// and moved over the target with write-through. A file in the user's profile folder is private
// to the user by the folder's inherited access rules.
#include "app/platform/private_file.hpp"

#include "common/utf8_path.hpp"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <system_error>

namespace vex::platform {
namespace {

// Fails with "<step> <path>: <reason>", the reason from the system's last error.
Error lastError(const char* step, const std::filesystem::path& path) {
  const std::error_code code(static_cast<int>(GetLastError()), std::system_category());
  return Error::Message(std::string(step) + " " + utf8Text(path) + ": " + code.message());
}

std::filesystem::path temporaryBeside(const std::filesystem::path& path) {
  static thread_local std::mt19937 random{std::random_device{}()};
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".tmp-%08x", static_cast<unsigned>(random()));
  std::filesystem::path temporary = path;
  temporary += suffix;
  return temporary;
}

bool writeAll(HANDLE file, std::string_view text) {
  while (!text.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, text.data(), chunk, &written, nullptr)) return false;
    text.remove_prefix(written);
  }
  return true;
}

}  // namespace

Error replaceFilePrivately(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::path temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  // Another name is drawn when one is taken; a few tries are plenty for 32 random bits.
  for (int attempt = 0; attempt < 8 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = temporaryBeside(path);
    file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) return lastError("create", temporary);
  Error outcome;
  if (!writeAll(file, text)) {
    outcome = lastError("write", temporary);
  } else if (!FlushFileBuffers(file)) {
    outcome = lastError("sync", temporary);
  }
  if (!CloseHandle(file) && !outcome) outcome = lastError("close", temporary);
  if (!outcome) {
    if (MoveFileExW(temporary.c_str(), path.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return Error();
    }
    outcome = lastError("rename", path);
  }
  DeleteFileW(temporary.c_str());
  return outcome;
}

}  // namespace vex::platform
