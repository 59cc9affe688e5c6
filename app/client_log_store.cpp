// Per-profile log stores and their registry.
#include "app/client_log_store.hpp"

#include "app/connection_log.hpp"
#include "app/json_text.hpp"
#include "app/local_time.hpp"
#include "app/log_text.hpp"
#include "app/logs_folder.hpp"

#include <map>
#include <utility>

namespace vex {
namespace {

// {"timestamp":...,"message":...,"type":...,"clientId":...} and a line feed.
std::string encodeLine(const ConnectionLog& entry) {
  // The braces, keys and commas are written by hand, which fixes the order of the four fields; the
  // values go through appendJsonString.
  std::string line = "{\"timestamp\":";
  appendJsonString(line, entry.Timestamp);
  line += ",\"message\":";
  appendJsonString(line, entry.Message);
  line += ",\"type\":";
  appendJsonString(line, entry.Type);
  line += ",\"clientId\":";
  appendJsonString(line, entry.ClientId);
  line += "}\n";
  return line;
}

struct LogStores {
  std::mutex logStoresMu;
  std::map<std::string, ClientLogStorePtr, std::less<>> logStores;  // guarded by logStoresMu
};

// Never destroyed: sessions may still log while the process exits.
LogStores& registry() {
  static auto* const stores = new LogStores;
  return *stores;
}

}  // namespace

// The parameters have the members' names: outside the parentheses the name is the member, inside
// it is the parameter being moved from.
clientLogStore::clientLogStore(std::string clientId, std::unique_ptr<rotatingFileWriter> file)
    : clientId(std::move(clientId)), file(std::move(file)) {}

void clientLogStore::log(std::string_view type, std::string_view format,
                         std::span<const FormatArg> args) {
  // Formatting comes first because promotedType judges the finished message: an "info" entry whose
  // text counts as a success is stored as "success". None of this needs mu, which is taken just
  // for the write.
  const std::string message = FormatV(format, args);
  const ConnectionLog entry{hyphenTimestamp(std::chrono::system_clock::now()), message,
                            std::string(promotedType(type, message)), profileTag(clientId)};
  const std::string line = encodeLine(entry);
  const std::lock_guard lock(mu);
  if (file) file->Write(line);
}

void clientLogStore::close() {
  const std::lock_guard lock(mu);
  // A second close, or one on a store that had no file, does nothing.
  if (!file) return;
  file->Close();
  file.reset();
}

void clientLogStore::reopen(std::unique_ptr<rotatingFileWriter> next) {
  std::unique_ptr<rotatingFileWriter> old;
  {
    const std::lock_guard lock(mu);
    // The swap happens under mu and the old file is closed after the lock is released, so threads
    // that log wait for the exchange of pointers and not for the close. A null `next` leaves the
    // store without a file.
    old = std::exchange(file, std::move(next));
  }
  if (old) old->Close();
}

std::filesystem::path getClientLogFilePath(std::string_view clientId) {
  return logsFolder() / ("vxc-client-" + profileTag(clientId) + ".log");
}

ClientLogStorePtr newClientLogStore(const std::string& clientId) {
  auto writer = newRotatingFileWriter(getClientLogFilePath(clientId));
  // An open failure is not reported to the caller; the store gets a null file and its log calls
  // write nothing.
  return std::make_shared<clientLogStore>(clientId, writer ? std::move(*writer) : nullptr);
}

ClientLogStorePtr getClientLogStore(const std::string& clientId) {
  LogStores& stores = registry();
  // Held across both the lookup and the creation, so two threads asking for the same new id cannot
  // each open a writer on its file.
  const std::lock_guard lock(stores.logStoresMu);
  auto found = stores.logStores.find(clientId);
  if (found != stores.logStores.end()) return found->second;
  ClientLogStorePtr store = newClientLogStore(clientId);
  stores.logStores.emplace(clientId, store);
  return store;
}

void closeAllLogStores() {
  LogStores& stores = registry();
  const std::lock_guard lock(stores.logStoresMu);
  // Sessions may still hold a pointer to a store closed here. It stays alive for them but writes
  // nothing, while the next getClientLogStore for that id makes a new one. Each close takes the
  // store's mu inside logStoresMu, so code holding a store's mu must not call into the registry.
  for (auto& [id, store] : stores.logStores) store->close();
  stores.logStores.clear();
}

void reopenAllLogStores() {
  LogStores& stores = registry();
  const std::lock_guard lock(stores.logStoresMu);
  for (auto& [id, store] : stores.logStores) {
    // The path is worked out again for each id, which is how a changed logs folder takes effect.
    // The new writer is opened before the old one is given up.
    if (auto writer = newRotatingFileWriter(getClientLogFilePath(id))) {
      store->reopen(std::move(*writer));
    }
  }
}

}  // namespace vex
