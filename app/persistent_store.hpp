// PersistentStore: the one document of the data file (profiles, settings, remembered run
// states, the desktop's one-time notices) and its exact text form.
#pragma once

#include "app/gui_settings.hpp"
#include "app/short_client.hpp"
#include "app/ui_notices.hpp"
#include "common/result.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vex {

struct PersistentStore {
  // Absent (written as null) when the document was first made by a settings or run-state
  // save before any profile list existed.
  std::optional<std::vector<ShortClient>> Shortcuts;
  GuiSettings Settings;
  std::map<std::string, std::string> ClientStates;  // client id -> status text
  UiNotices Notices;                                // written only when one of them is set
};

// The document as the data file holds it: two-space indentation, keys in field order, the
// run-state keys sorted and written only when there are any, a profile's "certFingerprint"
// only when it has one, "<", ">" and "&" escaped, no final line feed.
std::string encodePersistentStore(const PersistentStore& document);

// Reads either shape: the document object (keys matched without regard to case, unknown keys
// ignored, null leaving a field as it is) or an older bare array of profiles. Anything else,
// a value of the wrong type anywhere included, fails with "invalid storage format".
Result<PersistentStore> decodePersistentStore(std::string_view text);

}  // namespace vex
