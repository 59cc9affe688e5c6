// Whole-file replacement on Windows: write a temporary file beside the target, flush it, and
// move it over the target. A file in the user's profile folder is private to the user by the
// folder's inherited access rules.
#include "app/platform/private_file.hpp"

#include <windows.h>

#include <fstream>
#include <system_error>

namespace vex::platform {

Error replaceFilePrivately(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) {
      std::error_code ec;
      std::filesystem::remove(temporary, ec);
      return Error::Message("write " + temporary.string() + " failed");
    }
  }
  if (MoveFileExW(temporary.c_str(), path.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Error();
  }
  const std::error_code moveError(static_cast<int>(GetLastError()), std::system_category());
  std::error_code ec;
  std::filesystem::remove(temporary, ec);
  return Error::Message("rename " + path.string() + ": " + moveError.message());
}

}  // namespace vex::platform
