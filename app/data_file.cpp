// Locating, reading and saving the data file.
#include "app/data_file.hpp"

#include "app/app_log.hpp"
#include "app/folders.hpp"
#include "app/platform/private_file.hpp"
#include "app/platform/user_config_dir.hpp"
#include "common/local_calendar.hpp"
#include "common/utf8_path.hpp"

#include <chrono>
#include <ctime>
#include <fstream>
#include <sstream>
#include <system_error>

namespace vex {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFileName = "vxc_data.json";

Result<std::string> readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // errno is saved at once, before building the message can change it.
    const int code = errno;
    return Error(error_code(code, boost::system::generic_category()),
                 "open " + utf8Text(path) + ": " + std::generic_category().message(code));
  }
  std::ostringstream text;
  // For an empty file this sets the fail bit on `text`, not on `in`, so the check below passes and
  // the result is an empty string.
  text << in.rdbuf();
  if (in.bad()) return Error::Message("read " + utf8Text(path) + ": read failed");
  return text.str();
}

std::string timestampSuffix() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  const std::tm local = localCalendar(now).fields;
  char text[32];
  // Gives for example "20250307-090502", 15 characters and the terminator, well within the buffer.
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

}  // namespace

std::mutex& storeMu() {
  static auto* mu = new std::mutex;
  return *mu;
}

namespace {

// Has a mutex of its own because configFolder also runs while storeMu is held, through
// loadForUpdateLocked and savePersistentStoreLocked; locking storeMu again there would deadlock.
struct FolderOverride {
  std::mutex mu;
  fs::path folder;
};

FolderOverride& folderOverride() {
  static auto* instance = new FolderOverride;
  return *instance;
}

}  // namespace

void overrideConfigFolder(fs::path folder) {
  std::lock_guard lock(folderOverride().mu);
  folderOverride().folder = std::move(folder);
}

fs::path configFolder() {
  fs::path folder;
  {
    // The folder is copied out under the lock, so the directory lookup and folder creation below
    // run without it.
    std::lock_guard lock(folderOverride().mu);
    folder = folderOverride().folder;
  }
  // An empty path stands for "no override", which is why overriding with an empty path brings the
  // default back.
  if (folder.empty()) {
    const auto base = platform::userConfigDir();
    folder = base ? *base / "vxc" : fs::path(".");
  }
  createFolders(folder);
  return folder;
}

fs::path getStoragePath() {
  return configFolder() / kFileName;
}

Result<PersistentStore> loadPersistentStore() {
  auto text = readWhole(getStoragePath());
  if (!text) return text.error();
  return decodePersistentStore(*text);
}

DocumentForUpdate loadForUpdateLocked() {
  const fs::path path = getStoragePath();
  std::error_code ec;
  // A missing file is the normal first run: the document is empty but `rebuilt` stays false, so no
  // caller's hook runs.
  if (!fs::exists(path, ec)) return {};
  // Can be called with storeMu held because it takes no lock on it.
  auto loaded = loadPersistentStore();
  if (loaded) return {std::move(loaded.value()), false};
  // Keep the unreadable file for the user instead of overwriting it.
  fs::path aside = path;
  // The suffix is appended to the full name, giving for example
  // "vxc_data.json.broken-20250307-090502" in the same folder.
  aside += ".broken-" + timestampSuffix();
  fs::rename(path, aside, ec);
  return {PersistentStore{}, true};
}

Error savePersistentStoreLocked(const PersistentStore& document) {
  const fs::path path = getStoragePath();
  Error failure = platform::replaceFilePrivately(path, encodePersistentStore(document));
  if (failure) appLog().Warn("保存数据文件失败", {{"path", utf8Text(path)}, {"err", failure}});
  return failure;
}

std::map<std::string, std::string> GetClientStates() {
  auto loaded = loadPersistentStore();
  // A file that does not load reads the same as one with no remembered states.
  if (!loaded) return {};
  return std::move(loaded->ClientStates);
}

namespace {

// One section of the document replaced under storeMu; a damaged file is kept aside and
// `onRebuilt` puts back what the caller holds.
template <class Change>
bool replaceSection(Change change, const std::function<void()>& onRebuilt) {
  std::lock_guard lock(storeMu());
  auto update = loadForUpdateLocked();
  // The change is applied to a freshly loaded document, so the sections it does not touch are
  // saved back as they were on disk.
  change(update.document);
  savePersistentStoreLocked(update.document);
  // Runs with storeMu still held, so the hook must not lock it again; it may use the functions
  // that expect the lock to be held. It comes after the save so that what it stores is not
  // overwritten by this document.
  if (update.rebuilt && onRebuilt) onRebuilt();
  // Tells whether the document was rebuilt, not whether the save succeeded; a failed save shows up
  // in the app log.
  return update.rebuilt;
}

}  // namespace

bool SaveClientStates(std::map<std::string, std::string> states,
                      const std::function<void()>& onRebuilt) {
  return replaceSection(
      [&](PersistentStore& document) { document.ClientStates = std::move(states); }, onRebuilt);
}

UiNotices GetUiNotices() {
  auto loaded = loadPersistentStore();
  return loaded ? loaded->Notices : UiNotices{};
}

bool SaveUiNotices(UiNotices notices, const std::function<void()>& onRebuilt) {
  return replaceSection([&](PersistentStore& document) { document.Notices = notices; }, onRebuilt);
}

}  // namespace vex
