// Installing a package: its digest, taking the program out of the ZIP archive, and putting
// it in place of the running program with the previous one kept as "<program>.old".
#include "app/update_install.hpp"

#include "app/folders.hpp"
#include "app/platform/program.hpp"
#include "app/updater.hpp"
#include "common/ascii_case.hpp"
#include "common/format.hpp"

#include <openssl/evp.h>
#include <zip.h>

#include <array>
#include <fstream>
#include <memory>
#include <system_error>

namespace vex {
namespace {

namespace fs = std::filesystem;

// Checks an update package against its published SHA-256 and puts the program inside it in place
// of the current one. publishedSha256 yields the hex text that checkPackageDigest compares with;
// replaceFromZip unpacks the program into a work folder and hands it to replaceExecutableFile,
// which falls back on copyFileForUpdate when a rename fails. replaceFromZip does not look at the
// digest, so the caller has to check it first. Failures come back as Error values.
constexpr std::size_t kChunk = 64 * 1024;

// Accepts both separators, whatever the platform: "bin\vxc-gui.exe" gives "vxc-gui.exe". A folder
// entry ending in a slash gives an empty name.
std::string baseName(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

std::string zipErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // The text belongs to `error`, so it is copied before zip_error_fini releases it.
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// The new program must be runnable: it takes the previous program's permission bits, or
// rwxr-xr-x when there was none.
void makeExecutable(const fs::path& file, const fs::path& program) {
  std::error_code ec;
  const fs::file_status old = fs::status(program, ec);
  const fs::perms perms = !ec && fs::exists(old)
                              ? old.permissions()
                              : fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec;
  // A failure here is ignored and does not stop the update.
  fs::permissions(file, perms, ec);
}

struct ZipCloser {
  // zip_discard closes the archive without writing anything back, which suits one opened only for
  // reading.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

// Accepts "sha256:" in either case followed by exactly 64 hex digits, and returns them in lower
// case, as checkPackageDigest compares the text exactly.
Result<std::string> publishedSha256(const ghAsset& asset) {
  constexpr std::string_view kPrefix = "sha256:";
  const std::string_view digest = asset.Digest;
  if (digest.size() < kPrefix.size() ||
      !equalsIgnoringAsciiCase(digest.substr(0, kPrefix.size()), kPrefix)) {
    return Error::Message(
        Format("拒绝安装更新: 发布信息中没有 %s 的 SHA-256 摘要，无法校验更新包", asset.Name));
  }
  std::string hex;
  for (const char c : digest.substr(kPrefix.size())) {
    const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit) break;
    hex += static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
  }
  // The loop stops at the first character that is not a hex digit, so the second test catches what
  // follows: 64 digits and a trailing space give 64 against 65 and are refused.
  if (hex.size() != 64 || hex.size() != digest.size() - kPrefix.size()) {
    return Error::Message(
        Format("拒绝安装更新: 发布信息中 %s 的 SHA-256 摘要无效: %s", asset.Name, digest));
  }
  return hex;
}

// Hashes the file in chunks, so its size does not matter for memory. `sha256Hex` must be in lower
// case.
Error checkPackageDigest(const fs::path& package, std::string_view sha256Hex) {
  std::ifstream in(package, std::ios::binary);
  if (!in) return Error::Message("open " + package.string() + " failed");
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    return Error::Message("SHA-256 unavailable");
  }
  std::array<char, kChunk> buffer;
  while (in) {
    // The last read usually comes up short and sets the fail bit, yet its bytes count: 100000
    // bytes arrive as 65536 and then 34464.
    in.read(buffer.data(), buffer.size());
    if (in.gcount() > 0)
      EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  // Reaching the end sets eof and fail but not bad, so only a real read error is reported.
  if (in.bad()) return Error::Message("read " + package.string() + " failed");
  std::array<unsigned char, EVP_MAX_MD_SIZE> sum{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), sum.data(), &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string actual;
  for (unsigned int i = 0; i < length; ++i) {
    actual += kHex[sum[i] >> 4];
    actual += kHex[sum[i] & 0xf];
  }
  if (actual != sha256Hex) {
    return Error::Message(
        Format("更新包校验失败: SHA-256 为 %s，发布信息中为 %s", actual, sha256Hex));
  }
  return Error();
}

// Nothing touches the installed program until the new one is completely unpacked, so every error
// before the last call leaves it as it was. `workDir` must exist.
Error replaceFromZip(const fs::path& package, const fs::path& program, const fs::path& workDir,
                     std::uint64_t maxEntryBytes) {
  int openError = 0;
  std::unique_ptr<zip_t, ZipCloser> archive(
      zip_open(package.string().c_str(), ZIP_RDONLY, &openError));
  if (!archive) return Error::Message("打开更新包失败: " + zipErrorText(openError));

  const std::string programName = baseName(program.string());
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  zip_int64_t found = -1;
  // The first match in archive order wins. Folders and letter case are ignored, and the vxc-gui
  // names also match, so a program that the user renamed is still updated.
  for (zip_int64_t i = 0; i < count && found < 0; ++i) {
    const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
    if (!name) continue;
    const std::string base = baseName(name);
    if (equalsIgnoringAsciiCase(base, programName) || equalsIgnoringAsciiCase(base, "vxc-gui") ||
        equalsIgnoringAsciiCase(base, "vxc-gui.exe")) {
      found = i;
    }
  }
  if (found < 0) return Error::Message(Format("更新包中未找到可执行文件 %s", programName));
  const auto index = static_cast<zip_uint64_t>(found);
  const std::string entryName = zip_get_name(archive.get(), index, 0);

  zip_stat_t stat;
  zip_stat_init(&stat);
  // Refuses an entry early when the archive states a size over the limit; a missing size is left
  // to the byte count below.
  if (zip_stat_index(archive.get(), index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) &&
      stat.size > maxEntryBytes) {
    return Error::Message(
        Format("更新包中的 %s 过大: %d 字节，上限 %d 字节", entryName, stat.size, maxEntryBytes));
  }
  // Declared after `archive`, so on an early return the entry is closed before the archive it
  // reads from.
  std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip_fopen_index(archive.get(), index, 0));
  if (!entry) {
    return Error::Message("open " + entryName + ": " + zip_strerror(archive.get()));
  }

  const fs::path newFile =
      workDir / (std::string("vxc-gui") + std::string(platform::executableSuffix()));
  {
    std::ofstream out(newFile, std::ios::binary | std::ios::trunc);
    if (!out) return Error::Message("create " + newFile.string() + " failed");
    std::array<char, kChunk> buffer;
    std::uint64_t written = 0;
    for (;;) {
      const zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
      if (n < 0) {
        return Error::Message("read " + entryName + ": " + zip_file_strerror(entry.get()));
      }
      if (n == 0) break;
      written += static_cast<std::uint64_t>(n);
      // The size in the directory may lie; the bytes themselves are counted too.
      if (written > maxEntryBytes) {
        return Error::Message(
            Format("更新包中的 %s 过大: 超过上限 %d 字节", entryName, maxEntryBytes));
      }
      out.write(buffer.data(), n);
      if (!out) return Error::Message("write " + newFile.string() + " failed");
    }
    // Closing flushes the last buffered bytes, and a full disk may show only now; the destructor
    // would hide that failure.
    out.close();
    if (!out) return Error::Message("write " + newFile.string() + " failed");
  }
  // The entry goes before its archive, and both before the program is replaced, so the package is
  // no longer open then.
  entry.reset();
  archive.reset();
  // Set before the move, so the program does not appear in its place without the right to run.
  makeExecutable(newFile, program);
  return replaceExecutableFile(newFile, program);
}

// Moves the current program to the backup name first, then the new file into the free place. On
// Windows a running program's file can be renamed but not overwritten.
Error replaceExecutableFile(const fs::path& newFile, const fs::path& program) {
  std::error_code ec;
  // If both paths name the same file, the backup rename below would take the new file away too.
  if (fs::exists(newFile, ec) && fs::exists(program, ec) && fs::equivalent(newFile, program, ec)) {
    return Error();
  }
  const fs::path folder = program.parent_path();
  if (!folder.empty()) {
    createFolders(folder);
    if (!fs::is_directory(folder, ec)) {
      return Error::Message("mkdir " + folder.string() + ": cannot create the folder");
    }
  }

  fs::path backup = program;
  // += appends without a separator: "vxc-gui.exe" becomes "vxc-gui.exe.old".
  backup += ".old";
  const bool hadProgram = fs::exists(program, ec);
  if (hadProgram) {
    // Only one backup is kept. An error here is overwritten by the result of the rename that
    // follows.
    fs::remove(backup, ec);
    fs::rename(program, backup, ec);
    if (ec) {
      return Error::Message(Format("无法备份当前程序 %s: %s", program.string(), ec.message()));
    }
  }

  fs::rename(newFile, program, ec);
  if (!ec) return Error();

  // A rename cannot cross file systems; the bytes are copied instead.
  auto copied = copyFileForUpdate(newFile, program);
  if (!copied) {
    // Puts the previous program back, replacing whatever the failed copy left under its name.
    if (hadProgram) fs::rename(backup, program, ec);
    return Error::Wrap("替换可执行文件失败: ", copied.error());
  }
  // The program is already in place, so a leftover in the work folder is no failure.
  fs::remove(newFile, ec);
  return Error();
}

// Empties an existing target before writing and returns the number of bytes copied. After an error
// the target may be incomplete, which is why replaceExecutableFile restores the backup.
Result<std::uint64_t> copyFileForUpdate(const fs::path& source, const fs::path& target) {
  std::ifstream in(source, std::ios::binary);
  if (!in) return Error::Message("open " + source.string() + " failed");
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) return Error::Message("create " + target.string() + " failed");
  std::array<char, kChunk> buffer;
  std::uint64_t copied = 0;
  while (in) {
    in.read(buffer.data(), buffer.size());
    const std::streamsize n = in.gcount();
    if (n <= 0) break;
    out.write(buffer.data(), n);
    if (!out) return Error::Message("write " + target.string() + " failed");
    copied += static_cast<std::uint64_t>(n);
  }
  if (in.bad()) return Error::Message("read " + source.string() + " failed");
  // Closed explicitly so that a failed final flush is reported.
  out.close();
  if (!out) return Error::Message("write " + target.string() + " failed");
  std::error_code ec;
  // A new file does not inherit the source's permission bits, so the right to run is carried over
  // here; an error is ignored.
  fs::permissions(target, fs::status(source, ec).permissions(), ec);
  return copied;
}

}  // namespace vex
