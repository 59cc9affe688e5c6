// clientLogStore: a profile's own log file, "vxc-client-" + profile tag + ".log" in the logs
// folder, one compact JSON entry per line. The registry of stores (client id -> store) is
// process-wide under logStoresMu; a store stays registered until closeAllLogStores().
#pragma once

#include "app/rotating_file_writer.hpp"
#include "common/format.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace vex {

class clientLogStore {
 public:
  // `file` may be null: the store then writes nothing.
  clientLogStore(std::string clientId, std::unique_ptr<rotatingFileWriter> file);

  const std::string& id() const { return clientId; }

  // Formats the message printf-style and appends it as an entry stamped now, with the
  // profile tag (never the client id, which holds the verify key) as its "clientId".
  void log(std::string_view type, std::string_view format, std::span<const FormatArg> args);
  // Closes the file; later entries reach no file.
  void close();
  // Writes to `next` from now on and closes the file written so far; an entry goes wholly to
  // one or the other.
  void reopen(std::unique_ptr<rotatingFileWriter> next);

 private:
  std::mutex mu;
  const std::string clientId;
  std::unique_ptr<rotatingFileWriter> file;  // guarded by mu
};

using ClientLogStorePtr = std::shared_ptr<clientLogStore>;

// The logs folder joined with "vxc-client-" + the profile tag of `clientId` + ".log".
std::filesystem::path getClientLogFilePath(std::string_view clientId);

// A store on the profile's file, or without a file when that cannot be opened.
ClientLogStorePtr newClientLogStore(const std::string& clientId);

// The registered store of `clientId`, made and registered on first use.
ClientLogStorePtr getClientLogStore(const std::string& clientId);

// Closes every registered store and empties the registry.
void closeAllLogStores();

// Moves every registered store to its file in the logs folder as it is now; a store whose new
// file cannot be opened keeps its old one.
void reopenAllLogStores();

}  // namespace vex
