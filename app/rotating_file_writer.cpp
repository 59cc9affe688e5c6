// The rotating file writer: opening, size-triggered rotation, truncation and closing.
#include "app/rotating_file_writer.hpp"

#include "common/utf8_path.hpp"

#include <system_error>

namespace vex {

namespace fs = std::filesystem;

// Appends to a log file and rotates it by renaming, tracking the size itself instead of asking the
// file system at each write. Write, truncate and Close take mu, while the methods ending in Locked
// expect it to be held. Having no open file is a normal state, which the next Write ends by
// reopening.
rotatingFileWriter::rotatingFileWriter(fs::path path) : path(std::move(path)) {}

Result<std::unique_ptr<rotatingFileWriter>> newRotatingFileWriter(fs::path path) {
  auto writer = std::make_unique<rotatingFileWriter>(std::move(path));
  {
    const std::lock_guard lock(writer->mu);
    if (Error err = writer->openLocked()) return err;
  }
  return writer;
}

Error rotatingFileWriter::openLocked() {
  auto opened = platform::LogFile::openForAppend(path);
  if (!opened) return opened.error();
  auto length = opened->length();
  if (!length) return length.error();  // `opened` closes the file as it goes
  file.emplace(std::move(*opened));
  // Starting from the real length makes content left by an earlier run count toward the limit.
  size = *length;
  return {};
}

fs::path rotatingFileWriter::backupPath(int n) const {
  // Appended in two steps: GCC 12 at -O3 reports a false -Wrestrict inside "." + string.
  fs::path backup = path;
  backup += ".";
  backup += std::to_string(n);
  return backup;
}

void rotatingFileWriter::rotateLocked() {
  // The file is closed before it is renamed, since Windows can refuse to rename an open file.
  if (file) {
    file->close();
    file.reset();
  }
  std::error_code ec;
  // Going from old to new frees each name before it is needed: ".2" becomes ".3", then ".1"
  // becomes ".2", and after the loop the live file becomes ".1". Errors land in ec and are
  // ignored, so a failed step does not stop logging.
  for (int n = maxBackups - 1; n >= 1; --n) {
    if (fs::exists(backupPath(n), ec)) {
      fs::remove(backupPath(n + 1), ec);
      fs::rename(backupPath(n), backupPath(n + 1), ec);
    }
  }
  fs::remove(backupPath(1), ec);
  fs::rename(path, backupPath(1), ec);
  // A successful openLocked replaces this zero with the actual length, so a file that could not be
  // renamed is still counted in full.
  size = 0;
  // A failure leaves no file; the next write tries again.
  openLocked();
}

IoResult rotatingFileWriter::Write(std::string_view bytes) {
  const std::lock_guard lock(mu);
  if (!file) {
    if (Error err = openLocked()) return {0, err};
  }
  // Reaching the limit exactly is allowed: at 5,242,800 bytes a write of 80 still fits, while one
  // of 81 rotates first.
  if (size > 0 && size + static_cast<std::int64_t>(bytes.size()) > maxSize) {
    rotateLocked();
    if (!file) return {0, Error::Message("log file " + utf8Text(path) + " is not open")};
  }
  IoResult result = file->write(bytes);
  // Only the bytes reported as written are counted, even when the write failed partway.
  size += static_cast<std::int64_t>(result.n);
  return result;
}

Error rotatingFileWriter::truncate() {
  const std::lock_guard lock(mu);
  if (file) {
    file->close();
    file.reset();
  }
  size = 0;
  auto opened = platform::LogFile::openEmptied(path);
  if (!opened) return opened.error();
  file.emplace(std::move(*opened));
  return {};
}

Error rotatingFileWriter::Close() {
  const std::lock_guard lock(mu);
  if (!file) return {};
  Error err = file->close();
  file.reset();
  return err;
}

}  // namespace vex
