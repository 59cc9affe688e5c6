// The updater's network steps and the check and installation built from all the steps.
#include "app/updater.hpp"

#include "app/app_log.hpp"
#include "app/https_get.hpp"
#include "app/platform/package_owner.hpp"
#include "app/platform/program.hpp"
#include "app/release_record.hpp"
#include "app/update_install.hpp"
#include "common/format.hpp"
#include "common/version.hpp"

#include <fstream>
#include <system_error>

namespace vex {
namespace {

namespace fs = std::filesystem;

// Fetches the latest release and either reports on it or installs it. CheckForUpdate and
// DownloadAndInstallUpdate each fetch the record anew, so an installation does not rely on an
// earlier check. Installing runs from version comparison through package ownership, asset and
// digest lookup to download, digest check and replacement, and the first step that fails ends it
// with its Error. The steps share no state but the options, which the constructor completes and
// the other methods only read.
constexpr const char* kUserAgent = "User-Agent: vxc-gui-updater";
constexpr const char* kReleasePath = "/repos/orvane/vex/releases/latest";
// A release record is a few kilobytes; anything far larger is not one.
constexpr std::size_t kMaxReleaseBytes = 8 << 20;

// Drops a single "v", so "v0.26.42" becomes "0.26.42". The result is shown to the user and also
// goes into the Debian file name, which has no "v" before the version.
std::string stripV(std::string_view tag) {
  if (tag.starts_with('v')) tag.remove_prefix(1);
  return std::string(tag);
}

// A host name, IPv4 address or bracketed IPv6 address with an optional port: nothing that
// could add a user, a path or a query to the request's address.
bool isPlainHost(std::string_view host) {
  if (host.empty()) return false;
  for (const char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    if (!ok) return false;
  }
  return true;
}

// Removes the installation's work folder whatever the outcome: each run makes its own.
class WorkFolder {
 public:
  explicit WorkFolder(fs::path path) : path_(std::move(path)) {}
  // A copy's destructor would delete the folder while the other object still uses it.
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  ~WorkFolder() {
    // With an error code, a removal that fails is ignored instead of throwing out of the
    // destructor, which would end the program.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

// findAsset compares this name exactly, letter case included, so the pattern must change together
// with the names of the published packages.
std::string expectedAssetName() {
  return Format("vxc-gui-%s-%s.zip", platform::osName(), platform::archName());
}

std::string debianPackageName(std::string_view package, std::string_view version) {
  return Format("%s_%s_%s.deb", package, version, platform::debianArchName());
}

std::string packageManagedNotice(const UpdateInfo& info) {
  std::string notice = Format("此程序由软件包 %s 安装，不会自行替换；请用软件包管理器安装 %s",
                              info.ManagedBy, info.AssetName);
  // The address is empty when the release lacks the Debian package; the notice then names the
  // package without saying where to get it.
  if (!info.DownloadURL.empty()) notice += "，下载地址: " + info.DownloadURL;
  return notice;
}

Result<fs::path> getExecutablePath() {
  return platform::runningExecutable();
}

Result<ghRelease> fetchLatestRelease(const UpdaterOptions& options) {
  // Checked first because the host is pasted unescaped into the request's address below.
  if (!isPlainHost(options.apiHost)) {
    return Error::Message("invalid update service host \"" + options.apiHost + "\"");
  }
  std::string body;
  HttpsGetRequest request;
  request.url = "https://" + options.apiHost + kReleasePath;
  request.headers = {"Accept: application/vnd.github+json", kUserAgent};
  request.timeout = options.checkTimeout;
  request.caBundle = options.caBundle;
  request.maxBodyBytes = kMaxReleaseBytes;
  request.onResponse = [](long status) { return status == 200; };
  request.onBody = [&](std::string_view bytes) {
    body.append(bytes);
    return true;
  };
  const HttpsGetOutcome outcome = httpsGet(request);
  // Tested ahead of the general error so that the message can name the refused address.
  if (outcome.leftHttps) {
    return Error::Message("获取版本信息失败: 重定向目标不是 HTTPS 地址: " + outcome.refusedUrl);
  }
  if (outcome.error) return outcome.error;
  if (outcome.status != 200)
    return Error::Message(Format("获取版本信息失败: HTTP %d", outcome.status));
  // The limit is 8 << 20, so the message speaks of 8388608 bytes.
  if (outcome.tooLarge) {
    return Error::Message("release record larger than " + std::to_string(kMaxReleaseBytes) +
                          " bytes");
  }

  auto release = decodeRelease(body);
  if (!release) return release.error();
  // A body of "{}" or "null" decodes without error. Its empty tag would count as version 0 and
  // pass for a release that is not newer, so it is refused here.
  if (release->TagName.empty()) return Error::Message("无法解析最新版本号");
  return release;
}

// A transfer that fails part-way leaves the bytes written so far in `target`. Removing them is up
// to the caller; DownloadAndInstallUpdate does it through WorkFolder.
Error downloadFile(const std::string& url, const fs::path& target, const UpdaterOptions& options,
                   const DownloadProgress& progress) {
  if (!isHttpsUrl(url)) return Error::Message("拒绝下载更新包: 下载地址不是 HTTPS 地址: " + url);
  // Both live outside the callbacks, which hold them by reference: one callback opens the file,
  // the other writes to it, and the code after the transfer reads the outcome.
  std::ofstream out;
  Error fileError;
  HttpsGetRequest request;
  request.url = url;
  request.headers = {kUserAgent};
  request.timeout = options.downloadTimeout;
  request.caBundle = options.caBundle;
  request.maxBodyBytes = options.maxDownloadBytes;
  request.onResponse = [&](long status) {
    if (status != 200) return false;
    out.open(target, std::ios::binary | std::ios::trunc);
    if (!out) {
      fileError = Error::Message("create " + target.string() + " failed");
      return false;
    }
    return true;
  };
  request.onBody = [&](std::string_view bytes) {
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      fileError = Error::Message("write " + target.string() + " failed");
      return false;
    }
    return true;
  };
  request.onProgress = progress;
  const HttpsGetOutcome outcome = httpsGet(request);
  if (outcome.leftHttps) {
    return Error::Message("拒绝下载更新包: 重定向目标不是 HTTPS 地址: " + outcome.refusedUrl);
  }
  if (outcome.error) return outcome.error;
  if (outcome.status != 200)
    return Error::Message(Format("下载更新包失败: HTTP %d", outcome.status));
  if (outcome.tooLarge) {
    return Error::Message(
        Format("下载更新包失败: 更新包大于上限 %d 字节", options.maxDownloadBytes));
  }
  // The callbacks set this only after a 200, so the status test above cannot stand in for it.
  if (fileError) return fileError;
  // Closing writes out what the stream still buffers, so a full disk may show only now. Without
  // the test after it, a shortened file would count as downloaded.
  out.close();
  if (!out) return Error::Message("write " + target.string() + " failed");
  return Error();
}

Updater::Updater(UpdaterOptions options) : options_(std::move(options)) {
  // An empty version would compare as 0 and make nearly every release look newer.
  if (options_.currentVersion.empty()) options_.currentVersion = std::string(kAppVersion);
}

namespace {

// The package the program looks for in the release, and where it is (empty when absent): the
// release's Debian package when a package manager owns the program, else the ZIP package.
void choosePackage(const ghRelease& release, UpdateInfo& info) {
  // ManagedBy and LatestVersion must be set before this runs. With "vex-desktop" and "0.26.42" on
  // amd64 the name is "vex-desktop_0.26.42_amd64.deb".
  info.AssetName = info.ManagedBy.empty() ? expectedAssetName()
                                          : debianPackageName(info.ManagedBy, info.LatestVersion);
  if (auto asset = findAsset(release, info.AssetName)) info.DownloadURL = asset->BrowserDownloadURL;
}

}  // namespace

Result<fs::path> Updater::program() const {
  if (!options_.programPath.empty()) return options_.programPath;
  auto running = getExecutablePath();
  if (!running) return Error::Wrap("获取当前程序路径失败: ", running.error());
  return running;
}

std::string Updater::managingPackage(const fs::path& program) const {
  const auto owner =
      options_.packageOwner ? options_.packageOwner(program) : platform::owningPackage(program);
  // No owner becomes an empty string, which callers take as leave to replace the program
  // themselves.
  return owner.value_or("");
}

Result<UpdateInfo> Updater::CheckForUpdate() {
  auto release = fetchLatestRelease(options_);
  if (!release) return release.error();
  UpdateInfo info;
  info.CurrentVersion = options_.currentVersion;
  info.LatestVersion = stripV(release->TagName);
  info.ReleaseNotes = release->Body;
  info.PublishedAt = release->PublishedAt;
  // A program that cannot be found is not known to be owned: the check still succeeds.
  if (auto path = program()) info.ManagedBy = managingPackage(*path);
  choosePackage(*release, info);
  // An equal or older release gives false. From "0.26.42" to tag "v0.26.43" it is 2642 against
  // 2643, so -1 and true.
  info.UpdateAvailable = compareVersion(info.CurrentVersion, info.LatestVersion) == -1;
  return info;
}

Error Updater::DownloadAndInstallUpdate(DownloadProgress progress) {
  auto release = fetchLatestRelease(options_);
  if (!release) return release.error();
  const std::string latest = stripV(release->TagName);
  if (compareVersion(options_.currentVersion, latest) >= 0) {
    return Error::Message(Format("当前已是最新版本 %s，无需更新", options_.currentVersion));
  }
  // `this->` is needed because the new local variable already hides the method of the same name.
  auto program = this->program();
  if (!program) return program.error();
  // Asked before the ZIP package is looked up, so the user of a packaged program gets the notice
  // even when the release has no ZIP for this platform.
  if (std::string owner = managingPackage(*program); !owner.empty()) {
    UpdateInfo info;
    info.LatestVersion = latest;
    info.ManagedBy = std::move(owner);
    choosePackage(*release, info);
    return Error::Message(packageManagedNotice(info));
  }
  auto asset = findAsset(*release, expectedAssetName());
  if (!asset) return asset.error();
  // Code nobody vouched for is never installed: without a SHA-256 digest nothing is fetched.
  auto sha256 = publishedSha256(*asset);
  if (!sha256) return sha256.error();
  appLog().Info("开始下载更新包", {{"url", asset->BrowserDownloadURL}});

  std::error_code ec;
  const fs::path root = options_.workRoot.empty() ? fs::temp_directory_path(ec) : options_.workRoot;
  if (ec) return Error::Message("temporary folder: " + ec.message());
  auto made = platform::makePrivateFolder(root, "vxc-gui-update-");
  if (!made) return made.error();
  // Takes charge of the folder as soon as it exists: each return below, success included, removes
  // the package and whatever was unpacked beside it.
  const WorkFolder work(std::move(*made));

  // The asset's name is the expected name (findAsset matched it exactly), never a path.
  const fs::path package = work.path() / asset->Name;
  if (Error err = downloadFile(asset->BrowserDownloadURL, package, options_, progress)) return err;
  // Must stay between download and replacement: it reads the finished file, and nothing is
  // unpacked from a package whose digest differs.
  if (Error err = checkPackageDigest(package, *sha256)) return err;
  if (Error err = replaceFromZip(package, *program, work.path(), options_.maxEntryBytes))
    return err;
  appLog().Info("更新完成，请重启程序生效");
  return Error();
}

}  // namespace vex
