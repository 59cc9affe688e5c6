// trpcLogger: the logger a profile's session writes through. Each message goes to the
// profile's store as it is and then to the run log behind its level tag and the profile tag,
// so the run log tells profiles apart without naming their verify keys.
#pragma once

#include "app/client_log_store.hpp"
#include "client/logger.hpp"

#include <string>

namespace vex {

class trpcLogger final : public Logger {
 public:
  explicit trpcLogger(ClientLogStorePtr store) : store(std::move(store)) {}

  void Error(std::string_view format, std::span<const FormatArg> args) override;
  void Info(std::string_view format, std::span<const FormatArg> args) override;
  // Only in the run log, as "[D]" at info: too detailed for the profile's file.
  void Trace(std::string_view format, std::span<const FormatArg> args) override;
  void Warn(std::string_view format, std::span<const FormatArg> args) override;

  // The profile tag of the store's client id.
  std::string tag() const;

 private:
  void write(bool toStore, std::string_view type, std::string_view levelTag,
             std::string_view format, std::span<const FormatArg> args);

  ClientLogStorePtr store;
};

}  // namespace vex
