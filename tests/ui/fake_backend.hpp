// A scripted application core for the view-model and QML tests: profiles, states, the run log
// and settings held in memory, with a failure to inject into each operation and a record of
// the calls that matter.
#pragma once

#include "ui/backend.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace vex::test {

// Tests script this backend by writing its public fields and setters, and the view-models read
// them back through the Backend overrides. Profiles hold what is stored, while the maps beside
// them hold live state by client id; a snapshot joins the two, so a toggle shows up in the next
// snapshot. Saves overwrite the stored value and also append to a history. The mutex covers the
// update service and the directory answer alone, so the other fields must not be touched from two
// threads at once.
struct ToggleCall {
  std::string name, addr, key;
  bool tls = false;
  bool start = false;
};

class FakeBackend final : public Backend {
 public:
  // What the next calls answer; an empty text means success.
  std::string addFromBase64Error, updateError, removeError, toggleError, saveSettingsError;
  // Profiles in stored order; statuses by client id (absent: "stopped").
  std::vector<ShortClient> profiles;
  std::map<std::string, std::string> status;
  std::map<std::string, std::string> errors;
  std::map<std::string, FailureKind> failures;
  std::map<std::string, TrafficSnapshot> traffic;
  // Certificates presented instead of the pinned one, by client id.
  std::map<std::string, std::string> newCertificates;
  std::map<std::string, std::string> storedStates;
  std::vector<std::map<std::string, std::string>> savedStates;
  UiNotices storedNotices;
  std::vector<ToggleCall> toggles;
  std::vector<ConnectionLog> runLog;
  std::optional<GuiSettings> storedSettings;
  std::vector<GuiSettings> savedSettings;
  std::string defaultLogDir = "/home/user/.config/vxc/logs";
  // Grows by one for GetShortcuts as well, since that forwards to snapshotShortcuts.
  int snapshots = 0;
  bool logStoresClosed = false;
  int networkChanges = 0;

  // The update service; guarded because the view-models call it from a worker thread.
  void setUpdate(Outcome<UpdateInfo> check, std::string installError = {}) {
    std::lock_guard lock(mu_);
    check_ = std::move(check);
    installError_ = std::move(installError);
  }
  int installs() {
    std::lock_guard lock(mu_);
    return installs_;
  }
  // Update checks wait while held, as one over a slow network does.
  void holdUpdateChecks(bool held) {
    std::lock_guard lock(mu_);
    checksHeld_ = held;
    // Held checks and waitForAnUpdateCheck share this condition variable with different
    // predicates, so waking just one thread could pick the wrong one.
    changed_.notify_all();
  }
  // Waits until an update check is running; false when none began within the limit.
  bool waitForAnUpdateCheck(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    // Sees held checks only: an unheld one raises and lowers the count without letting go of the
    // mutex. Call holdUpdateChecks(true) before the check starts.
    return changed_.wait_for(lock, limit, [&] { return checksRunning_ > 0; });
  }
  int updateChecksRunning() {
    std::lock_guard lock(mu_);
    return checksRunning_;
  }

  static ShortClient profile(std::string name, std::string addr, std::string key,
                             bool tls = false) {
    ShortClient c;
    c.Name = std::move(name);
    c.Addr = std::move(addr);
    c.Key = std::move(key);
    c.TLS = tls;
    return c;
  }

  void initAppLogger() override {}
  void syncStartupState() override {}
  void closeAllLogStores() override { logStoresClosed = true; }
  void networkChanged() override { ++networkChanges; }

  std::vector<ShortClient> GetShortcuts() override { return snapshotShortcuts(); }
  std::vector<ShortClient> snapshotShortcuts() override {
    ++snapshots;
    // The live fields are filled in on a copy, so profiles keeps what was stored. An id missing
    // from a map resets that field to its default.
    std::vector<ShortClient> out = profiles;
    for (ShortClient& c : out) {
      auto s = status.find(clientIdOf(c));
      c.Status = s == status.end() ? "stopped" : s->second;
      // Any status but "stopped" counts as running, so a client still "connecting" does too.
      c.Running = c.Status != "stopped";
      auto e = errors.find(clientIdOf(c));
      c.Error = e == errors.end() ? "" : e->second;
      auto f = failures.find(clientIdOf(c));
      c.Failure = f == failures.end() ? FailureKind::none : f->second;
      auto t = traffic.find(clientIdOf(c));
      c.Traffic = t == traffic.end() ? TrafficSnapshot{} : t->second;
      auto n = newCertificates.find(clientIdOf(c));
      c.NewCertFingerprint = n == newCertificates.end() ? "" : n->second;
    }
    return out;
  }
  Error AddShortcutFromBase64(const std::string& command) override {
    if (!addFromBase64Error.empty()) return Error::Message(addFromBase64Error);
    // The command is not decoded: it becomes the address as it stands, so importing "abc" adds a
    // profile named "imported" at "abc".
    profiles.push_back(profile("imported", command, "key"));
    return {};
  }
  void addShortcut(ShortClient record) override { profiles.push_back(std::move(record)); }
  Error UpdateShortcut(const std::string& oldName, const std::string& oldAddr,
                       const std::string& oldKey, ShortClient record) override {
    if (!updateError.empty()) return Error::Message(updateError);
    for (ShortClient& c : profiles) {
      if (c.Name == oldName && c.Addr == oldAddr && c.Key == oldKey) {
        // Replaces the first match only. The maps are not re-keyed, so state stays under the old
        // id when the address or key changes.
        c = std::move(record);
        return {};
      }
    }
    return Error::Message("客户端不存在");
  }
  Error RemoveShortcut(const std::string& name, const std::string& addr,
                       const std::string& key) override {
    if (!removeError.empty()) return Error::Message(removeError);
    // Removing a profile that is not there still succeeds, unlike an update, and the maps keep the
    // removed client's entries.
    std::erase_if(profiles, [&](const ShortClient& c) {
      return c.Name == name && c.Addr == addr && c.Key == key;
    });
    return {};
  }
  Error ToggleClient(const std::string& name, const std::string& addr, const std::string& key,
                     bool tls, bool start) override {
    if (!toggleError.empty()) return Error::Message(toggleError);
    // Recorded after the injected failure is checked, so a refused toggle leaves neither a record
    // nor a status change.
    toggles.push_back({name, addr, key, tls, start});
    // This key must equal what clientIdOf gives, or snapshots miss the status: address "h:1" with
    // key "k" is stored under "h:1|k". A started client stays "connecting" until the test writes
    // another status.
    status[addr + "|" + key] = start ? "connecting" : "stopped";
    return {};
  }
  Outcome<std::map<std::string, std::string>> GetClientStates() override {
    return {storedStates, {}};
  }
  bool SaveClientStates(std::map<std::string, std::string> states) override {
    // Copied into the history before the move below empties the argument.
    savedStates.push_back(states);
    storedStates = std::move(states);
    return false;
  }

  UiNotices GetUiNotices() override { return storedNotices; }
  bool SaveUiNotices(const UiNotices& notices) override {
    storedNotices = notices;
    return false;
  }

  std::vector<ConnectionLog> runLogSnapshot() override { return runLog; }
  void clearRunLogs() override { runLog.clear(); }
  void removeRunEntries(const std::function<bool(const ConnectionLog&)>& match) override {
    std::erase_if(runLog, match);
  }

  Outcome<GuiSettings> GetGuiSettings() override {
    // Until a test sets storedSettings or a save succeeds, reading the settings fails.
    if (!storedSettings) return {{}, Error::Message("no settings")};
    return {*storedSettings, {}};
  }
  Error SaveGuiSettings(const GuiSettings& settings) override {
    // An injected failure returns before either record changes, so the earlier settings remain
    // readable.
    if (!saveSettingsError.empty()) return Error::Message(saveSettingsError);
    savedSettings.push_back(settings);
    storedSettings = settings;
    return {};
  }
  std::string GetDefaultLogDir() override { return defaultLogDir; }
  Outcome<std::string> SelectDirectory() override {
    std::lock_guard lock(mu_);
    return selectDirectory_;
  }
  // The picker is dropped; SelectDirectory answers with what setSelectDirectory stored.
  void setFolderPicker(FolderPicker) override {}
  void setSelectDirectory(Outcome<std::string> answer) {
    std::lock_guard lock(mu_);
    selectDirectory_ = std::move(answer);
  }

  Outcome<UpdateInfo> CheckForUpdate() override {
    std::unique_lock lock(mu_);
    ++checksRunning_;
    changed_.notify_all();
    // The wait releases the mutex, so setUpdate can still change the answer of a held check, which
    // is read after waking. A hold must be lifted, or the calling thread never returns.
    changed_.wait(lock, [&] { return !checksHeld_; });
    --checksRunning_;
    return check_;
  }
  Error DownloadAndInstallUpdate() override {
    std::lock_guard lock(mu_);
    // Counts attempts, including those that return the injected error.
    ++installs_;
    return installError_.empty() ? Error{} : Error::Message(installError_);
  }
  // The prefix lets a test tell that shown notes passed through here.
  std::string cleanReleaseNotes(const std::string& notes) override { return "cleaned: " + notes; }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  bool checksHeld_ = false;
  int checksRunning_ = 0;
  // A check fails with "offline" unless setUpdate has supplied another outcome.
  Outcome<UpdateInfo> check_{{}, Error::Message("offline")};
  std::string installError_;
  Outcome<std::string> selectDirectory_;
  int installs_ = 0;
};

}  // namespace vex::test
