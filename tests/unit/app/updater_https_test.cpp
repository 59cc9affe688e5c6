// The updater against a local HTTPS server with its own test authority: checks, installs
// from generated ZIP packages, and the refusals that keep the running program safe.
#include "app/platform/package_owner.hpp"
#include "app/updater.hpp"
#include "support/https_test_server.hpp"

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <tuple>

namespace vex {
namespace {

namespace fs = std::filesystem;
using test::HttpsTestServer;

// The release record is registered under this path, so the updater has to ask for exactly this one
// to get a published reply.
constexpr const char* kReleasePath = "/repos/orvane/vex/releases/latest";
// Tests also count requests for this path: a count of zero shows that a refusal came before the
// download began.
constexpr const char* kPackagePath = "/download/package.zip";

// Binary mode and stream buffer iterators keep every byte, which the ZIP data needs. A file that
// cannot be opened reads as an empty string, so a lost program shows up as a content mismatch.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates an existing file but keeps its permission bits. The temporary stream closes at the end
// of the statement, so the content is on disk when the function returns.
void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A ZIP archive holding `entries` (name, content) in order, made with libzip.
std::string makeZip(const fs::path& scratch,
                    const std::vector<std::pair<std::string, std::string>>& entries) {
  const fs::path path = scratch / "fixture.zip";
  // ZIP_EXCL makes zip_open fail on an existing file, and some tests build several archives in the
  // same folder.
  fs::remove(path);
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
  EXPECT_NE(archive, nullptr);
  for (const auto& [name, content] : entries) {
    // A trailing slash marks a folder entry, which has no content to add.
    if (name.ends_with('/')) {
      zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8);
      continue;
    }
    // libzip reads the source when the archive is closed; `content` lives until then.
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    // On success the archive takes over the source, so nothing frees it here. Entries keep the
    // order of the list, which the tests on name matching rely on.
    EXPECT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
  }
  // Closing is what writes the archive to disk, so it must come before the file is read back. The
  // file stays in the folder, and a later test reads its size.
  EXPECT_EQ(zip_close(archive), 0);
  return readFile(path);
}

// Gives 64 lower-case digits, the form the tests put after "sha256:" in a published digest.
std::string sha256Hex(const std::string& bytes) {
  unsigned char sum[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), sum);
  std::string hex;
  // Two digits and the terminating null. The %02x format keeps a leading zero, so byte 10 becomes
  // "0a" and the length stays at two digits per byte.
  char two[3];
  for (unsigned char b : sum) {
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return hex;
}

// Each test gets a fresh folder with a program to replace, an empty work folder and its own
// server. A test publishes a release, runs an Updater built from options(), and then looks at the
// returned error, the files on disk and the server's request counts.
class UpdaterHttpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time apart. Tests within one
    // process share the name, so the folder is cleared before use.
    root_ = fs::temp_directory_path() / ("vxc-updater-test-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "work");
    server_ = std::make_unique<HttpsTestServer>(root_);
    writeFile(program(), "old program");
    // These bits add up to 0750, the mode the installation test expects the new program to take
    // over.
    fs::permissions(program(),
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  }
  void TearDown() override {
    // The server goes first because it was given this folder to work with.
    server_.reset();
    fs::remove_all(root_);
  }

  fs::path program() const { return root_ / "bin" / "my-client"; }
  fs::path backup() const { return root_ / "bin" / "my-client.old"; }

  // Points the updater at the local server, its authority and the test's own folders. Limits and
  // the package owner lookup keep their defaults; tests that need others change them on a copy.
  UpdaterOptions options() const {
    UpdaterOptions o;
    o.apiHost = server_->host();
    o.caBundle = server_->caFile().string();
    o.programPath = program();
    o.workRoot = root_ / "work";
    return o;
  }

  // The release record the service gives, with this build's package at `url`.
  void publish(const std::string& tag, const std::string& url = "", const std::string& digest = "",
               const std::string& assetName = expectedAssetName()) {
    // Without a URL the release has no assets at all, which is enough for tests of the version
    // rule alone.
    std::string assets = "[]";
    if (!url.empty()) {
      // An asset with another name comes first, at a host that cannot resolve, so taking the first
      // asset instead of matching the name would fail. An empty digest leaves the field out rather
      // than publishing an empty string.
      assets = R"([{"name":"other.zip","browser_download_url":"https://nowhere.invalid/x"},)"
               R"({"name":")" +
               assetName + R"(","browser_download_url":")" + url + R"(")" +
               (digest.empty() ? "" : R"(,"digest":")" + digest + R"(")") + "}]";
    }
    // The values are pasted into the JSON without escaping, so they must not contain quotes or
    // backslashes. Publishing again replaces the reply, which lets a test change the release
    // midway.
    server_->respond(kReleasePath,
                     {200,
                      {{"Content-Type", "application/json"}},
                      R"({"tag_name":")" + tag +
                          R"(","body":"notes <b>x</b>",)"
                          R"("published_at":"2025-03-07T09:05:02Z","id":7,"assets":)" +
                          assets + "}"});
  }

  // Publishes a newer release whose package holds `entries`, with the package's digest.
  std::string publishPackage(const std::vector<std::pair<std::string, std::string>>& entries) {
    const std::string zip = makeZip(root_, entries);
    server_->respond(kPackagePath, {200, {}, zip});
    // The digest is computed from the very bytes being served, so the package passes verification
    // unless a test swaps one of the two afterwards.
    publish("v0.26.42", server_->url(kPackagePath), "sha256:" + sha256Hex(zip));
    return zip;
  }

  // Also requires that no backup exists, so a test that has already installed something must
  // remove the backup before calling this.
  void expectProgramUntouched() {
    EXPECT_EQ(readFile(program()), "old program");
    EXPECT_FALSE(fs::exists(backup()));
  }

  fs::path root_;
  // Held by pointer so that it can be created after the folder exists and destroyed before the
  // folder is removed.
  std::unique_ptr<HttpsTestServer> server_;
};

TEST_F(UpdaterHttpsTest, ACheckReportsTheReleaseAndSendsTheServiceHeaders) {
  // No digest is published here: a check reports the release without one, and only an installation
  // insists on it.
  publish("v0.26.42", server_->url(kPackagePath));
  auto info = Updater(options()).CheckForUpdate();
  ASSERT_TRUE(info.ok()) << info.error().message();
  EXPECT_EQ(info->CurrentVersion, "0.26.41");
  EXPECT_EQ(info->LatestVersion, "0.26.42");
  EXPECT_TRUE(info->UpdateAvailable);
  // The notes arrive with their tags. They are cleaned when printed, as the command line test
  // below shows.
  EXPECT_EQ(info->ReleaseNotes, "notes <b>x</b>");
  EXPECT_EQ(info->PublishedAt, "2025-03-07T09:05:02Z");
  EXPECT_EQ(info->AssetName, expectedAssetName());
  EXPECT_EQ(info->DownloadURL, server_->url(kPackagePath));

  auto headers = server_->lastRequestHeaders(kReleasePath);
  EXPECT_EQ(headers["accept"], "application/vnd.github+json");
  EXPECT_EQ(headers["user-agent"], "vxc-gui-updater");
  // Counting the header, rather than comparing its value, would also catch one sent empty.
  EXPECT_EQ(headers.count("authorization"), 0u);
}

TEST_F(UpdaterHttpsTest, TheVersionRuleDecidesWhetherAnUpdateIsAvailable) {
  // The dotted parts are joined into one number, so 0.26.41 is 2641. Then 0.26.42 gives 2642 and
  // is newer, while 0.27.0 gives 270 and 1.0.0 gives 100, both older. A tag that is not a number,
  // such as 0.26.41-beta, counts as 0.
  const std::pair<const char*, bool> cases[] = {
      {"0.26.42", true}, {"v0.26.42", true}, {"0.27.0", false},
      {"1.0.0", false},  {"0.26.41", false}, {"0.26.41-beta", false},
  };
  for (const auto& [tag, available] : cases) {
    publish(tag);
    auto info = Updater(options()).CheckForUpdate();
    ASSERT_TRUE(info.ok()) << tag << ": " << info.error().message();
    EXPECT_EQ(info->UpdateAvailable, available) << tag;
  }
  // By the same rule 1.0.0 is not newer, and asking to install it returns an error instead of
  // quietly succeeding.
  publish("1.0.0");
  EXPECT_EQ(Updater(options()).DownloadAndInstallUpdate().message(),
            "当前已是最新版本 0.26.41，无需更新");
}

TEST_F(UpdaterHttpsTest, ServiceFailuresBecomeTheirErrors) {
  server_->respond(kReleasePath, {404, {}, R"({"message":"Not Found"})"});
  EXPECT_EQ(Updater(options()).CheckForUpdate().error().message(), "获取版本信息失败: HTTP 404");

  // Well-formed JSON with an empty tag gets its own message, while the wrong type and the non-JSON
  // body below are only required to fail.
  server_->respond(kReleasePath, {200, {}, R"({"tag_name":"","assets":[]})"});
  EXPECT_EQ(Updater(options()).CheckForUpdate().error().message(), "无法解析最新版本号");

  server_->respond(kReleasePath, {200, {}, R"({"tag_name":42})"});
  EXPECT_FALSE(Updater(options()).CheckForUpdate().ok());

  server_->respond(kReleasePath, {200, {}, "<html>"});
  EXPECT_FALSE(Updater(options()).CheckForUpdate().ok());

  // A redirect of the release path is followed.
  publish("v0.26.42");
  // Copies the current reply to the new address. This has to happen before the next line turns the
  // release path itself into a redirect.
  server_->respond("/elsewhere", server_->responseFor(kReleasePath));
  server_->redirect(kReleasePath, server_->url("/elsewhere"));
  auto moved = Updater(options()).CheckForUpdate();
  ASSERT_TRUE(moved.ok()) << moved.error().message();
  EXPECT_EQ(moved->LatestVersion, "0.26.42");

  // A redirect that leaves HTTPS is not.
  const std::string plain = "http://" + server_->host() + "/elsewhere";
  // Host and path are the same as in the redirect that was followed; only the scheme differs, so
  // the scheme alone causes the refusal.
  server_->redirect(kReleasePath, plain);
  EXPECT_EQ(Updater(options()).CheckForUpdate().error().message(),
            "获取版本信息失败: 重定向目标不是 HTTPS 地址: " + plain);
}

TEST_F(UpdaterHttpsTest, AServerTheTrustedAuthoritiesDidNotSignIsRefused) {
  publish("v0.26.42");
  HttpsTestServer stranger(root_ / "work");  // another authority
  auto o = options();
  // The requests still go to server_, but only the other server's authority is trusted.
  o.caBundle = stranger.caFile().string();
  EXPECT_FALSE(Updater(o).CheckForUpdate().ok());
  // No request was counted, so the connection was refused during the TLS handshake, before any
  // HTTP was sent.
  EXPECT_EQ(server_->requestCount(kReleasePath), 0);
}

TEST_F(UpdaterHttpsTest, AReleaseWithoutThisBuildsPackageChecksButDoesNotInstall) {
  publish("v0.26.42", server_->url(kPackagePath), "", "vxc-gui-plan9-mips.zip");
  auto info = Updater(options()).CheckForUpdate();
  ASSERT_TRUE(info.ok());
  EXPECT_TRUE(info->UpdateAvailable);
  // The version alone decides UpdateAvailable, so a caller can see an available update with an
  // empty download address.
  EXPECT_EQ(info->DownloadURL, "");
  EXPECT_EQ(Updater(options()).DownloadAndInstallUpdate().message(),
            "发布资源中未找到 " + expectedAssetName() + "，当前平台暂不支持自动更新");
  expectProgramUntouched();
}

TEST_F(UpdaterHttpsTest, TheProgramIsFoundByItsNamesAnywhereInThePackage) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> entries;
  };
  // Matching uses the last part of the entry's path and ignores case. The first match in archive
  // order wins, so "second match" must not be installed. A backslash separates folders as well,
  // which makes "dist\My-Client" match my-client.
  const std::vector<Case> cases = {
      {"inside a folder, upper case",
       {{"README.md", "read me"},
        {"vxc-gui-0.26.42/", ""},
        {"vxc-gui-0.26.42/VXC-GUI", "new program"}}},
      {"the Windows name", {{"bin/vxc-gui.exe", "new program"}, {"vxc-gui", "second match"}}},
      {"the running program's own name", {{"dist\\My-Client", "new program"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case left "new program" here. Overwriting the content leaves the file's mode
    // alone, so the check for 0750 still holds.
    writeFile(program(), "old program");
    publishPackage(c.entries);
    std::vector<std::uint64_t> received;
    // An Error converts to true when it holds a failure, so ASSERT_FALSE means the installation
    // succeeded. The same reading applies throughout these tests.
    ASSERT_FALSE(Updater(options()).DownloadAndInstallUpdate(
        [&](std::uint64_t n, std::uint64_t) { received.push_back(n); }));
    EXPECT_EQ(readFile(program()), "new program");
    EXPECT_EQ(readFile(backup()), "old program");
    struct stat info {};
    ASSERT_EQ(::stat(program().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0750u);  // runnable, with the old program's bits
    ASSERT_FALSE(received.empty());
    // fixture.zip is the archive makeZip left behind, so the last progress value must equal the
    // full package size.
    EXPECT_EQ(received.back(), fs::file_size(root_ / "fixture.zip"));
    EXPECT_TRUE(fs::is_empty(root_ / "work"));  // each run's work folder is removed
  }
}

TEST_F(UpdaterHttpsTest, TheNextInstallationReplacesTheOldBackup) {
  publishPackage({{"vxc-gui", "first"}});
  ASSERT_FALSE(Updater(options()).DownloadAndInstallUpdate());
  // The current version stays 0.26.41 whatever file was installed, so the same v0.26.42 tag counts
  // as newer a second time.
  publishPackage({{"vxc-gui", "second"}});
  ASSERT_FALSE(Updater(options()).DownloadAndInstallUpdate());
  EXPECT_EQ(readFile(program()), "second");
  // Only one earlier program is kept: the backup now holds "first", and "old program" is gone.
  EXPECT_EQ(readFile(backup()), "first");
}

TEST_F(UpdaterHttpsTest, APackageWithoutTheProgramOrNotAZipChangesNothing) {
  // Neither entry matches: one has another file name, the other is a folder whose name merely
  // starts with vxc-gui. The error names the running program's file.
  publishPackage({{"tools/helper", "x"}, {"vxc-gui-data/", ""}});
  EXPECT_EQ(Updater(options()).DownloadAndInstallUpdate().message(),
            "更新包中未找到可执行文件 my-client");
  expectProgramUntouched();

  const std::string notAZip = "this is not an archive";
  server_->respond(kPackagePath, {200, {}, notAZip});
  // The digest is right for these bytes, so the package passes verification and the failure comes
  // from opening it as a ZIP.
  publish("v0.26.42", server_->url(kPackagePath), "sha256:" + sha256Hex(notAZip));
  const Error err = Updater(options()).DownloadAndInstallUpdate();
  EXPECT_TRUE(err.message().starts_with("打开更新包失败: ")) << err.message();
  expectProgramUntouched();
}

TEST_F(UpdaterHttpsTest, ThePackageMustMatchItsPublishedDigest) {
  publishPackage({{"vxc-gui", "new program"}});
  // Swaps the served package while the release still carries the digest of the first one.
  server_->respond(kPackagePath, {200, {}, makeZip(root_, {{"vxc-gui", "tampered"}})});
  const Error err = Updater(options()).DownloadAndInstallUpdate();
  EXPECT_TRUE(err.message().starts_with("更新包校验失败")) << err.message();
  expectProgramUntouched();

  // Publishing the package and its digest together again installs normally, so the refusal above
  // came from the mismatch alone.
  publishPackage({{"vxc-gui", "new program"}});
  EXPECT_FALSE(Updater(options()).DownloadAndInstallUpdate());
  EXPECT_EQ(readFile(program()), "new program");
}

TEST_F(UpdaterHttpsTest, AReleaseWithoutAUsableSha256IsRefusedBeforeTheDownload) {
  const std::string zip = makeZip(root_, {{"vxc-gui", "new program"}});
  server_->respond(kPackagePath, {200, {}, zip});
  const std::string hex = sha256Hex(zip);
  const std::string asset = expectedAssetName();
  const std::string missing =
      "拒绝安装更新: 发布信息中没有 " + asset + " 的 SHA-256 摘要，无法校验更新包";
  // The message repeats the digest exactly as it was published, including its prefix.
  const auto invalid = [&](const std::string& digest) {
    return "拒绝安装更新: 发布信息中 " + asset + " 的 SHA-256 摘要无效: " + digest;
  };
  // An empty digest, another algorithm or a cut-off prefix counts as missing. With the "sha256:"
  // prefix present, the rest must be 64 hex digits: the cases try 0, 63 and 65 digits, then 64
  // characters with a "g" among them.
  const std::pair<std::string, std::string> cases[] = {
      {"", missing},
      {"md5:0123456789abcdef0123456789abcdef", missing},
      {"sha25", missing},
      {"sha256:", invalid("sha256:")},
      {"sha256:" + hex.substr(1), invalid("sha256:" + hex.substr(1))},
      {"sha256:" + hex + "0", invalid("sha256:" + hex + "0")},
      {"sha256:" + hex.substr(1) + "g", invalid("sha256:" + hex.substr(1) + "g")},
  };
  for (const auto& [digest, error] : cases) {
    SCOPED_TRACE(digest);
    publish("v0.26.42", server_->url(kPackagePath), digest);
    EXPECT_EQ(Updater(options()).DownloadAndInstallUpdate().message(), error);
    expectProgramUntouched();
  }
  // Covers all the refused cases at once, so it must stay ahead of the successful installation
  // below.
  EXPECT_EQ(server_->requestCount(kPackagePath), 0);

  // The algorithm's name and the digits may come in upper case.
  std::string upper = hex;
  // The cast to unsigned char is needed because std::toupper is undefined for negative values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  publish("v0.26.42", server_->url(kPackagePath), "SHA256:" + upper);
  EXPECT_FALSE(Updater(options()).DownloadAndInstallUpdate());
  EXPECT_EQ(readFile(program()), "new program");
}

TEST_F(UpdaterHttpsTest, APackageOverTheDownloadCapIsRefused) {
  const std::string zip = publishPackage({{"vxc-gui", std::string(4096, 'x')}});
  auto o = options();
  // The cap applies to the compressed package, so it is taken from the archive's size and not from
  // the 4096 bytes of content. One byte less makes the package just too large.
  o.maxDownloadBytes = zip.size() - 1;
  const std::string error =
      "下载更新包失败: 更新包大于上限 " + std::to_string(o.maxDownloadBytes) + " 字节";
  // Whether the server announces the size (refused before the body) or not (stopped at the cap).
  for (const bool announced : {true, false}) {
    SCOPED_TRACE(announced ? "announced" : "not announced");
    server_->respond(kPackagePath, {200, {}, zip, announced});
    EXPECT_EQ(Updater(o).DownloadAndInstallUpdate().message(), error);
    expectProgramUntouched();
    // Nothing stays in the work folder, even when the download was stopped partway.
    EXPECT_TRUE(fs::is_empty(root_ / "work"));
  }
  // A package of exactly the cap is allowed. The loop's last reply is still being served, so this
  // also holds when the size is not announced.
  o.maxDownloadBytes = zip.size();
  EXPECT_FALSE(Updater(o).DownloadAndInstallUpdate());
  EXPECT_EQ(readFile(program()), std::string(4096, 'x'));
}

TEST_F(UpdaterHttpsTest, DownloadsGoOverHttpsOnlyAndMustSucceed) {
  // The package bytes stay the same for the whole test, so this digest is reused with each
  // address.
  const std::string digest = "sha256:" + sha256Hex(publishPackage({{"vxc-gui", "new program"}}));
  // An HTTPS redirect is followed.
  server_->redirect("/moved.zip", server_->url(kPackagePath));
  publish("v0.26.42", server_->url("/moved.zip"), digest);
  ASSERT_FALSE(Updater(options()).DownloadAndInstallUpdate());
  EXPECT_EQ(readFile(program()), "new program");
  // Undoes the successful installation, since expectProgramUntouched wants the old content and no
  // backup.
  writeFile(program(), "old program");
  fs::remove(backup());

  // A redirect to plain HTTP is refused before anything is written.
  const std::string plain = "http://" + server_->host() + kPackagePath;
  server_->redirect("/plain.zip", plain);
  publish("v0.26.42", server_->url("/plain.zip"), digest);
  Error err = Updater(options()).DownloadAndInstallUpdate();
  EXPECT_EQ(err.message(), "拒绝下载更新包: 重定向目标不是 HTTPS 地址: " + plain);
  expectProgramUntouched();

  // So is a plain HTTP address.
  publish("v0.26.42", plain, digest);
  err = Updater(options()).DownloadAndInstallUpdate();
  EXPECT_EQ(err.message(), "拒绝下载更新包: 下载地址不是 HTTPS 地址: " + plain);
  expectProgramUntouched();

  // No reply is registered under this path, so the server answers 404.
  publish("v0.26.42", server_->url("/missing.zip"), digest);
  EXPECT_EQ(Updater(options()).DownloadAndInstallUpdate().message(), "下载更新包失败: HTTP 404");
  expectProgramUntouched();
  EXPECT_TRUE(fs::is_empty(root_ / "work"));
}

TEST_F(UpdaterHttpsTest, AnOversizedEntryIsRefused) {
  publishPackage({{"vxc-gui", std::string(4096, 'x')}});
  auto o = options();
  // The limit is for the unpacked entry: 4096 bytes against 1024. The download cap keeps its
  // default, so the package itself arrives.
  o.maxEntryBytes = 1024;
  const Error err = Updater(o).DownloadAndInstallUpdate();
  EXPECT_TRUE(err.message().find("过大") != std::string::npos) << err.message();
  expectProgramUntouched();
}

TEST_F(UpdaterHttpsTest, AProgramAPackageOwnsIsCheckedButNeverReplaced) {
  const std::string zip = publishPackage({{"vxc-gui", "new program"}});
  const std::string deb = debianPackageName("vxc", "0.26.42");
  EXPECT_EQ(deb, "vxc_0.26.42_" + platform::debianArchName() + ".deb");
  const std::string debUrl = server_->url("/download/" + deb);
  // Replaces the published release with one that offers both the ZIP and the Debian package, so
  // reporting the latter is a real choice. The Debian package has no digest because the updater
  // only points to it and does not download it.
  server_->respond(kReleasePath,
                   {200,
                    {},
                    R"({"tag_name":"v0.26.42","assets":[{"name":")" + expectedAssetName() +
                        R"(","browser_download_url":")" + server_->url(kPackagePath) +
                        R"(","digest":"sha256:)" + sha256Hex(zip) + R"("},{"name":")" + deb +
                        R"(","browser_download_url":")" + debUrl + R"("}]})"});
  auto o = options();
  std::vector<fs::path> asked;
  // Answers in place of the real owner lookup and records each path it is asked about.
  o.packageOwner = [&](const fs::path& program) -> std::optional<std::string> {
    asked.push_back(program);
    return "vxc";
  };

  auto info = Updater(o).CheckForUpdate();
  ASSERT_TRUE(info.ok()) << info.error().message();
  EXPECT_TRUE(info->UpdateAvailable);
  EXPECT_EQ(info->ManagedBy, "vxc");
  EXPECT_EQ(info->AssetName, deb);
  EXPECT_EQ(info->DownloadURL, debUrl);
  // The same text is expected from packageManagedNotice and as the error of a refused
  // installation.
  const std::string notice = "此程序由软件包 vxc 安装，不会自行替换；请用软件包管理器安装 " + deb +
                             "，下载地址: " + debUrl;
  EXPECT_EQ(packageManagedNotice(*info), notice);

  EXPECT_EQ(Updater(o).DownloadAndInstallUpdate().message(), notice);
  expectProgramUntouched();
  EXPECT_EQ(server_->requestCount(kPackagePath), 0);
  // One lookup for the check and one for the installation, both for the configured program. This
  // must be compared before the calls below add more entries.
  EXPECT_EQ(asked, (std::vector<fs::path>{program(), program()}));

  // Without the Debian package in the release, the notice still names it.
  publish("v0.26.42");
  EXPECT_EQ(Updater(o).DownloadAndInstallUpdate().message(),
            "此程序由软件包 vxc 安装，不会自行替换；请用软件包管理器安装 " + deb);

  // Nobody owns it: the ZIP package is installed as before.
  publishPackage({{"vxc-gui", "new program"}});
  // An empty optional means that no package owns the program.
  o.packageOwner = [](const fs::path&) { return std::optional<std::string>(); };
  EXPECT_FALSE(Updater(o).DownloadAndInstallUpdate());
  EXPECT_EQ(readFile(program()), "new program");
}

// Runs `command` through the shell; its output (both streams) and exit status.
std::pair<std::string, int> runCommand(const std::string& command) {
  // The redirection is appended to the text, so error output arrives in the same pipe, in the
  // order it was written.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return {"popen failed", -1};
  std::string output;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    output.append(buffer, n);
  // pclose waits for the command to end, so the output is read to its end first. A command ended
  // by a signal has no exit status and is reported as -1.
  const int status = ::pclose(pipe);
  return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST_F(UpdaterHttpsTest, TheCommandLineCheckPrintsTheResult) {
  publish("v0.26.42", server_->url(kPackagePath));
  // Runs the built program itself. The shell splits the command at spaces, so none of the paths
  // may contain one.
  const std::string command = std::string(VEX_VXC_PATH) + " update --check --api-host " +
                              server_->host() + " --ca-file " + server_->caFile().string();
  auto [output, status] = runCommand(command);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("LatestVersion:   0.26.42\n"), std::string::npos) << output;
  EXPECT_NE(output.find("UpdateAvailable: true\n"), std::string::npos) << output;
  EXPECT_NE(output.find("DownloadURL:     " + server_->url(kPackagePath) + "\n"), std::string::npos)
      << output;
  // The published notes were "notes <b>x</b>"; the command prints them without tags and indented
  // by two spaces.
  EXPECT_NE(output.find("ReleaseNotes:\n  notes x\n"), std::string::npos) << output;

  server_->respond(kReleasePath, {500, {}, ""});
  std::tie(output, status) = runCommand(command);
  EXPECT_EQ(status, 1);
  // Compares the whole output, so a failed check must print this one line and none of the result
  // fields.
  EXPECT_EQ(output, "检查更新失败: 获取版本信息失败: HTTP 500\n");
}

}  // namespace
}  // namespace vex
