// The profile store: the working list of profiles in memory (under storeMu), saved to the data
// file on every change, and the snapshot with each profile's live state that the views draw.
#pragma once

#include "app/certificate_pins.hpp"
#include "app/short_client.hpp"
#include "app/supervisor.hpp"
#include "common/result.hpp"

#include <memory>
#include <string>
#include <vector>

namespace vex {

// Also the supervisor's certificate pins for the stored profiles, once its owner hands it over
// (Supervisor::keepCertificatePinsIn).
class ProfileStore final : public CertificatePins {
 public:
  explicit ProfileStore(std::shared_ptr<Supervisor> supervisor);

  // Replaces the working list with the data file's (empty when it is missing or unreadable).
  void loadShortcuts();
  // Writes the working list; the error says why the data file could not be written (the list
  // in memory stays as it is). The operations below save this way and keep a failure quiet.
  Error saveShortcuts();
  // The caller holds storeMu. Keeps the file's settings and run states and replaces the list.
  Error saveShortcutsLocked();
  // Appends without any check; callers check for duplicates.
  void addShortcut(ShortClient record);
  // A copy of the working list with each profile's live state; GetShortcuts below is
  // loadShortcuts and then this.
  std::vector<ShortClient> snapshotShortcuts();

  // The pin of the first profile with this client id.
  std::string pinnedCertificate(const std::string& clientId) override;
  // Pins every profile with this client id that has no pin yet, and saves.
  void pinCertificate(const std::string& clientId, const std::string& fingerprint) override;

  // The operations the views call.
  std::vector<ShortClient> GetShortcuts();
  // A pinned certificate belongs to the server it was seen at: a record with a new address
  // starts without one; otherwise the record's pin replaces the stored one when it carries one
  // (the user accepted the server's new certificate) and the stored one stays when it does not.
  Error UpdateShortcut(const std::string& oldName, const std::string& oldAddr,
                       const std::string& oldKey, ShortClient record);
  Error RemoveShortcut(const std::string& name, const std::string& addr, const std::string& key);
  // Adds the profile of a quick-start command, refusing one whose address and key are there.
  Error AddShortcutFromBase64(std::string_view command);

 private:
  std::shared_ptr<Supervisor> supervisor_;
  std::vector<ShortClient> shortcuts;  // guarded by storeMu()
};

}  // namespace vex
