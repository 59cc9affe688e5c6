// Log files on Windows: opened with CreateFileW, sharing reading, writing and deletion (so that
// a log can be renamed or removed while open, as on POSIX systems), refusing a symbolic link or
// other reparse point at the path, then handed to the C runtime's descriptor calls in binary
// mode so that line feeds are written as they are.
#include "app/platform/log_file.hpp"

#include "common/utf8_path.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace vex::platform {
namespace {

Error systemError(const std::filesystem::path& path, DWORD code) {
  return Error::Message("open " + utf8Text(path) + ": " +
                        std::system_category().message(static_cast<int>(code)));
}

// Opens (creating when missing) the file itself, never what a link at `path` points to.
Result<int> openWith(const std::filesystem::path& path, DWORD access, int runtimeFlags,
                     bool emptied) {
  HANDLE file = CreateFileW(
      path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return systemError(path, GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  DWORD failure = ERROR_SUCCESS;
  if (!GetFileInformationByHandle(file, &info)) {
    failure = GetLastError();
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    failure = ERROR_CANT_ACCESS_FILE;
  } else if (emptied && !SetEndOfFile(file)) {  // a fresh handle stands at offset 0
    failure = GetLastError();
  }
  if (failure != ERROR_SUCCESS) {
    CloseHandle(file);
    return systemError(path, failure);
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), runtimeFlags | _O_BINARY);
  if (fd < 0) {
    const int code = errno;
    CloseHandle(file);
    return Error(error_code(code, boost::system::generic_category()),
                 "open " + utf8Text(path) + ": " + std::strerror(code));
  }
  return fd;
}

}  // namespace

Result<LogFile> LogFile::openForAppend(const std::filesystem::path& path) {
  // Append access alone: every write goes to the end, whoever else writes to the file.
  auto fd = openWith(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                     _O_WRONLY | _O_APPEND, false);
  if (!fd) return fd.error();
  return LogFile(*fd);
}

Result<LogFile> LogFile::openEmptied(const std::filesystem::path& path) {
  auto fd = openWith(path, GENERIC_READ | GENERIC_WRITE, _O_RDWR, true);
  if (!fd) return fd.error();
  return LogFile(*fd);
}

Result<std::int64_t> LogFile::length() const {
  const __int64 length = ::_filelengthi64(handle_);
  if (length < 0) return callError("stat", errno);
  return static_cast<std::int64_t>(length);
}

std::ptrdiff_t LogFile::writeSome(int handle, std::string_view bytes) {
  // The runtime's count is an unsigned int: a larger write goes in several calls.
  const std::size_t chunk = std::min<std::size_t>(bytes.size(), 1u << 30);
  return ::_write(handle, bytes.data(), static_cast<unsigned>(chunk));
}

int LogFile::closeHandle(int handle) {
  return ::_close(handle);
}

}  // namespace vex::platform
