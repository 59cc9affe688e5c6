// Profile list operations and their lock steps: storeMu, then the supervisor's locks.
#include "app/profile_store.hpp"

#include "app/data_file.hpp"
#include "app/quick_start.hpp"

#include <algorithm>

namespace vex {
namespace {

// Keeps the working list of profiles, writes it to the data file when it changes and merges in the
// supervisor's live state for display. List access happens under storeMu, and methods ending in
// Locked expect the caller to hold it. The list operations find a profile by name, address and key
// together, while the supervisor knows it by address and key alone, so profiles that differ only
// in name share one client id.
bool matches(const ShortClient& c, const std::string& name, const std::string& addr,
             const std::string& key) {
  return c.Name == name && c.Addr == addr && c.Key == key;
}

}  // namespace

ProfileStore::ProfileStore(std::shared_ptr<Supervisor> supervisor)
    : supervisor_(std::move(supervisor)) {}

void ProfileStore::loadShortcuts() {
  std::lock_guard lock(storeMu());
  auto loaded = loadPersistentStore();
  shortcuts =
      loaded && loaded->Shortcuts ? std::move(*loaded->Shortcuts) : std::vector<ShortClient>{};
}

Error ProfileStore::saveShortcuts() {
  std::lock_guard lock(storeMu());
  return saveShortcutsLocked();
}

Error ProfileStore::saveShortcutsLocked() {
  // A file that cannot be read is kept aside; the document is rebuilt around the list held
  // here, so no profile in memory is ever lost to a damaged file.
  DocumentForUpdate update = loadForUpdateLocked();
  update.document.Shortcuts = shortcuts;
  return savePersistentStoreLocked(update.document);
}

// The inner scope releases storeMu before saveShortcuts takes it again. A change that slips in
// between is saved too, because the save writes the whole current list.
void ProfileStore::addShortcut(ShortClient record) {
  {
    std::lock_guard lock(storeMu());
    shortcuts.push_back(std::move(record));
  }
  saveShortcuts();
}

std::vector<ShortClient> ProfileStore::snapshotShortcuts() {
  std::lock_guard lock(storeMu());
  std::vector<std::string> ids;
  ids.reserve(shortcuts.size());
  for (const auto& c : shortcuts) ids.push_back(clientIdOf(c));
  // States are matched to profiles by position, so this needs one state per id in the order of
  // ids. Holding storeMu throughout keeps the list from changing between collecting the ids and
  // copying the profiles.
  const std::vector<LiveState> states = supervisor_->liveStates(ids);
  std::vector<ShortClient> copies = shortcuts;
  for (std::size_t i = 0; i < copies.size(); ++i) {
    copies[i].Running = states[i].Running;
    copies[i].Status = states[i].Status;
    copies[i].Error = states[i].Error;
    copies[i].Failure = states[i].Failure;
    copies[i].Traffic = states[i].Traffic;
    copies[i].NewCertFingerprint = states[i].NewCertFingerprint;
  }
  return copies;
}

// The two steps lock storeMu separately, so another operation may change the list between the
// reload and the snapshot.
std::vector<ShortClient> ProfileStore::GetShortcuts() {
  loadShortcuts();
  return snapshotShortcuts();
}

Error ProfileStore::UpdateShortcut(const std::string& oldName, const std::string& oldAddr,
                                   const std::string& oldKey, ShortClient record) {
  {
    std::lock_guard lock(storeMu());
    bool found = false;
    // The edited profile itself is exempt from the duplicate check, so changing only its name
    // passes. Moving it to an address and key that another profile already has is refused before
    // anything is stopped.
    for (const auto& c : shortcuts) {
      if (matches(c, oldName, oldAddr, oldKey)) {
        found = true;
      } else if (c.Addr == record.Addr && c.Key == record.Key) {
        return Error::Message("该客户端已存在，不能重复添加");
      }
    }
    if (!found) return Error::Message("客户端不存在");
  }

  // The id is joined the same way as in clientIdOf. The run is stopped under the old address and
  // key because the supervisor knows it by those, and storeMu is not held during these calls.
  const bool wasRunning = supervisor_->IsRunning(oldAddr + "|" + oldKey);
  if (wasRunning) supervisor_->ToggleClient(oldName, oldAddr, oldKey, false, false);

  {
    std::lock_guard lock(storeMu());
    // The list may have changed while storeMu was released, so the profile is looked up again
    // instead of reusing the first result.
    auto it = std::find_if(shortcuts.begin(), shortcuts.end(), [&](const ShortClient& c) {
      return matches(c, oldName, oldAddr, oldKey);
    });
    if (it == shortcuts.end()) return Error::Message("客户端不存在");
    // The pin is settled before the record overwrites the stored entry, whose address and pin are
    // still needed here. Changing the key or TLS flag at the same address keeps the pin.
    if (record.Addr != it->Addr) {
      record.CertFingerprint.clear();
    } else if (record.CertFingerprint.empty()) {
      record.CertFingerprint = it->CertFingerprint;
    }
    *it = record;
    saveShortcutsLocked();
  }

  // The restart comes after the list holds the new record, so a pin lookup by the new client id
  // finds it.
  if (wasRunning) supervisor_->ToggleClient(record.Name, record.Addr, record.Key, record.TLS, true);
  return {};
}

// An empty result means either that no profile has this id or that the profile has no pin yet.
std::string ProfileStore::pinnedCertificate(const std::string& clientId) {
  std::lock_guard lock(storeMu());
  for (const auto& c : shortcuts) {
    if (clientIdOf(c) == clientId) return c.CertFingerprint;
  }
  return {};
}

void ProfileStore::pinCertificate(const std::string& clientId, const std::string& fingerprint) {
  std::lock_guard lock(storeMu());
  bool changed = false;
  for (auto& c : shortcuts) {
    if (clientIdOf(c) == clientId && c.CertFingerprint.empty()) {
      c.CertFingerprint = fingerprint;
      changed = true;
    }
  }
  // The file is rewritten only if a pin was actually set, so repeated calls for pinned profiles
  // cost no write.
  if (changed) saveShortcutsLocked();
}

// The supervisor drops its state first, before storeMu is taken. Removing a profile that is not in
// the list is not an error and writes nothing.
Error ProfileStore::RemoveShortcut(const std::string& name, const std::string& addr,
                                   const std::string& key) {
  supervisor_->Forget(addr + "|" + key);
  std::lock_guard lock(storeMu());
  auto it = std::find_if(shortcuts.begin(), shortcuts.end(),
                         [&](const ShortClient& c) { return matches(c, name, addr, key); });
  if (it != shortcuts.end()) {
    shortcuts.erase(it);
    saveShortcutsLocked();
  }
  return {};
}

Error ProfileStore::AddShortcutFromBase64(std::string_view command) {
  auto parsed = ParseQuickStart(command);
  if (!parsed) return parsed.error();
  {
    std::lock_guard lock(storeMu());
    // Names are not compared: a command with a known address and key is refused even under a new
    // name. The lock scope ends before addShortcut, which locks storeMu itself.
    for (const auto& c : shortcuts) {
      if (c.Addr == parsed->Addr && c.Key == parsed->Key) {
        return Error::Message("该客户端已被添加");
      }
    }
  }
  addShortcut(std::move(parsed.value()));
  return {};
}

}  // namespace vex
