// The self-updater: asks the code-hosting service's REST API for the latest release, compares
// its version with the running one, and installs the release's ZIP package in place of the
// running program (keeping the previous program beside it as "<program>.old").
//
// Every operation here blocks on the network and the disk: call them from a thread of their
// own (the settings page's background task, the command line), never from an engine thread.
#pragma once

#include "common/result.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vex {

// A release asset as the service describes it.
struct ghAsset {
  std::string Name;                // "name"
  std::string BrowserDownloadURL;  // "browser_download_url"
  std::string Digest;              // "digest", e.g. "sha256:<64 hex digits>"; may be empty
};

// The subset of the service's release object the updater reads.
struct ghRelease {
  std::string TagName;      // "tag_name", e.g. "v0.26.42"
  std::string Body;         // "body": Markdown, possibly with HTML
  std::string PublishedAt;  // "published_at", as the service writes it
  std::vector<ghAsset> Assets;
};

// The result of a check.
struct UpdateInfo {
  std::string CurrentVersion;  // the running version
  std::string LatestVersion;   // the release tag without one leading "v"
  bool UpdateAvailable = false;
  std::string ReleaseNotes;  // the release body, unchanged (see cleanReleaseNotes)
  std::string PublishedAt;
  std::string DownloadURL;  // empty when the release has no package for this build
  std::string AssetName;    // the package this build looks for
  // The system package that installed the running program, e.g. "vex-desktop"; empty when the
  // updater may replace the program itself. When set, AssetName and DownloadURL name the
  // release's Debian package instead of the ZIP package.
  std::string ManagedBy;
};

// Bytes received so far and the expected total (0 while unknown).
using DownloadProgress = std::function<void(std::uint64_t received, std::uint64_t total)>;

struct UpdaterOptions {
  // Where the REST API lives, as host or host:port; requests always go over HTTPS.
  std::string apiHost = "api.github.com";
  // A PEM file of trusted certificate authorities; empty means the system's trust store.
  std::string caBundle;
  std::chrono::milliseconds checkTimeout = std::chrono::seconds(15);
  std::chrono::milliseconds downloadTimeout = std::chrono::seconds(600);
  // A package larger than this is not downloaded (or not further than this).
  std::uint64_t maxDownloadBytes = std::uint64_t{512} << 20;
  // A package entry larger than this is refused rather than written to disk.
  std::uint64_t maxEntryBytes = std::uint64_t{512} << 20;
  // The version compared against the release's tag.
  std::string currentVersion;  // empty: this build's version
  // The program to replace; empty: the running executable (symbolic links resolved).
  std::filesystem::path programPath;
  // Where each installation makes its private work folder; empty: the system's temporary
  // folder.
  std::filesystem::path workRoot;
  // The system package that owns `program`, or nullopt; empty: platform::owningPackage.
  std::function<std::optional<std::string>(const std::filesystem::path& program)> packageOwner;
};

class Updater {
 public:
  explicit Updater(UpdaterOptions options = {});

  // Fetches the latest release and compares it with the running version. A release without
  // this build's package still succeeds, with an empty DownloadURL. For a program that a
  // system package installed, the package is the release's Debian package of that name.
  Result<UpdateInfo> CheckForUpdate();

  // Fetches the latest release again and, when it is newer, downloads this build's package,
  // checks it against the SHA-256 digest the release gives for it (a release without one is
  // refused before the download), and puts its executable in place of the program. A program
  // that a system package installed is never replaced: the error is packageManagedNotice.
  // `progress` (may be empty) is called from this thread during the download. Empty on success; the
  // caller then restarts the application.
  Error DownloadAndInstallUpdate(DownloadProgress progress = {});

  const UpdaterOptions& options() const { return options_; }

 private:
  Result<std::filesystem::path> program() const;
  // The system package that owns `program`; empty when none does.
  std::string managingPackage(const std::filesystem::path& program) const;

  UpdaterOptions options_;
};

// ---- the steps, usable on their own -----------------------------------------------------

// "vxc-gui-<os>-<arch>.zip" for this build, e.g. "vxc-gui-linux-amd64.zip".
std::string expectedAssetName();

// The release's Debian package of `package` at `version`, e.g. "vxc_0.26.42_amd64.deb".
std::string debianPackageName(std::string_view package, std::string_view version);

// What the user is told when a package manager owns the program (info.ManagedBy is set): the
// program is not replaced, and which package (and where) to install instead.
std::string packageManagedNotice(const UpdateInfo& info);

// GET https://<apiHost>/repos/orvane/vex/releases/latest, 15 s in all, redirects followed over
// HTTPS only, the certificate verified.
Result<ghRelease> fetchLatestRelease(const UpdaterOptions& options);

// The first asset named exactly `name`.
Result<ghAsset> findAsset(const ghRelease& release, std::string_view name);

// -1, 0 or 1 as a is older than, as old as, or newer than b. Each side is trimmed, loses one
// leading "v" and every ".", and is read as a signed 64-bit integer (anything else counts as
// 0, an overflow as the nearest limit): "0.26.42" is 2642, "1.0.0" is 100.
int compareVersion(std::string_view a, std::string_view b);

// The release notes for display: HTML tags and Markdown image lines removed, trailing blanks
// trimmed from each line, no more than one empty line in a row, trimmed at both ends.
std::string cleanReleaseNotes(std::string_view notes);

// Downloads `url` (HTTPS only, for the address and every redirect) into `target`. The file is
// created only once the final response is a 200.
Error downloadFile(const std::string& url, const std::filesystem::path& target,
                   const UpdaterOptions& options, const DownloadProgress& progress = {});

// Takes the program out of the package (the first entry whose base name matches the program's
// base name, "vxc-gui" or "vxc-gui.exe", ignoring letter case), writes it into `workDir` and
// puts it in place of `program`.
Error replaceFromZip(const std::filesystem::path& package, const std::filesystem::path& program,
                     const std::filesystem::path& workDir, std::uint64_t maxEntryBytes);

// Moves `program` aside to "<program>.old" and puts `newFile` in its place, copying when a
// rename is not possible; on failure the previous program is put back.
Error replaceExecutableFile(const std::filesystem::path& newFile,
                            const std::filesystem::path& program);

// Copies `source` over `target`; the count of bytes copied.
Result<std::uint64_t> copyFileForUpdate(const std::filesystem::path& source,
                                        const std::filesystem::path& target);

// The running executable's path with symbolic links resolved.
Result<std::filesystem::path> getExecutablePath();

}  // namespace vex
