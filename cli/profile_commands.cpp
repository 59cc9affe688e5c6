// Listing and importing stored profiles.
#include "cli/profile_commands.hpp"

#include "app/log_text.hpp"
#include "app/profile_store.hpp"
#include "common/masked_key.hpp"

#include <iostream>

namespace vex {
namespace {

ProfileStore loadedStore() {
  ProfileStore store(Supervisor::Create({}));
  store.loadShortcuts();
  return store;
}

}  // namespace

int listProfiles() {
  ProfileStore store = loadedStore();
  for (const auto& c : store.snapshotShortcuts()) {
    std::cout << profileTag(clientIdOf(c)) << "  " << (c.Name.empty() ? "-" : c.Name) << "  "
              << c.Addr << "  key " << MaskedKey(c.Key) << (c.TLS ? "  tls" : "")
              << (c.CertFingerprint.empty() ? "" : "  " + c.CertFingerprint) << "\n";
  }
  return 0;
}

int importProfile(const std::string& command) {
  ProfileStore store = loadedStore();
  if (Error e = store.AddShortcutFromBase64(command)) {
    std::cerr << "vxc: import: " << e.message() << "\n";
    return 1;
  }
  // The store keeps a failed save quiet, as the desktop client wants; here the profile exists
  // only once it is in the data file, so the save is checked.
  if (Error e = store.saveShortcuts()) {
    std::cerr << "vxc: import: the profile could not be saved: " << e.message() << "\n";
    return 1;
  }
  const auto list = store.snapshotShortcuts();
  const ShortClient& added = list.back();
  std::cout << "imported " << (added.Name.empty() ? "-" : added.Name) << "  " << added.Addr
            << "  key " << MaskedKey(added.Key) << (added.TLS ? "  tls" : "") << "\n";
  return 0;
}

}  // namespace vex
