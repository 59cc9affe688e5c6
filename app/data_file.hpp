// The data file "vxc_data.json": where it lives, reading it, and saving it safely. storeMu
// serialises every read-modify-write of it and guards the in-memory profile list; it is the
// first lock of the application core's lock order.
#pragma once

#include "app/persistent_store.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace vex {

std::mutex& storeMu();

// The configuration folder: the user's configuration directory joined with "vxc" ("." when
// that directory is unknown), or the folder set by overrideConfigFolder. Created with its
// parents (mode 0755) on every call.
std::filesystem::path configFolder();

// Makes `folder` the configuration folder for the rest of the process (the headless client's
// --config-dir); an empty path restores the default.
void overrideConfigFolder(std::filesystem::path folder);

// The configuration folder joined with "vxc_data.json".
std::filesystem::path getStoragePath();

// The whole document, or the read error (a missing file included) or "invalid storage
// format". Takes no lock: readers that only look call it directly.
Result<PersistentStore> loadPersistentStore();

// The document to change and save again, for a caller that holds storeMu. A missing file gives
// the empty document. A file that exists but cannot be read or parsed is moved aside (renamed
// with a timestamp suffix, so nothing of it is lost) and the empty document is given, marked
// `rebuilt`: the caller fills in what it holds in memory before saving.
struct DocumentForUpdate {
  PersistentStore document;
  bool rebuilt = false;
};
DocumentForUpdate loadForUpdateLocked();

// Writes the document; the caller holds storeMu. The text goes to a temporary file in the same
// folder, is flushed to disk and then renamed over the data file, so an interrupted save never
// leaves a truncated document. The file is private to the user (mode 0600): it holds verify
// keys. A failure leaves the file as it was, is recorded in the app log (WARN "保存数据文件失败"
// with the path and the reason) and is returned; the user hears of it only where the caller
// says so (a settings save does, profile and run-state saves do not).
Error savePersistentStoreLocked(const PersistentStore& document);

// The remembered run states (client id -> status text); empty when there are none or the
// file does not load.
std::map<std::string, std::string> GetClientStates();

// Replaces the remembered run states, under storeMu. When the data file was damaged (and kept
// aside), `onRebuilt` runs under storeMu right after the save, so that the caller puts back
// what it holds in memory (the profiles); the result then says true, so that the caller also
// saves the settings it holds.
bool SaveClientStates(std::map<std::string, std::string> states,
                      const std::function<void()>& onRebuilt = {});

// The desktop's one-time notices; none seen when the file does not load.
UiNotices GetUiNotices();
// Replaces them, under storeMu, as SaveClientStates replaces the run states.
bool SaveUiNotices(UiNotices notices, const std::function<void()>& onRebuilt = {});

}  // namespace vex
