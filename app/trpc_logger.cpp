// The session logger's routing to the profile's store and the run log.
#include "app/trpc_logger.hpp"

#include "app/connection_log.hpp"
#include "app/log_text.hpp"
#include "app/run_log.hpp"

namespace vex {

// Formats each message once and passes it to the profile's store and the run log; Trace leaves out
// the store. The public methods differ only in the type, level tag and store flag they give to
// write.
std::string trpcLogger::tag() const {
  return profileTag(store->id());
}

void trpcLogger::write(bool toStore, std::string_view type, std::string_view levelTag,
                       std::string_view format, std::span<const FormatArg> args) {
  const std::string text = formatLogMessage(format, args);
  // The finished text goes in as an argument of "%s", so a percent sign in it is not read as a
  // format directive.
  if (toStore) store->log(type, "%s", MakeFormatArgs(text));
  appendRunMessage(type, std::string(levelTag) + " [" + tag() + "] " + text);
}

void trpcLogger::Error(std::string_view format, std::span<const FormatArg> args) {
  write(true, kLogError, "[E]", format, args);
}

void trpcLogger::Info(std::string_view format, std::span<const FormatArg> args) {
  write(true, kLogInfo, "[I]", format, args);
}

void trpcLogger::Trace(std::string_view format, std::span<const FormatArg> args) {
  write(false, kLogInfo, "[D]", format, args);
}

void trpcLogger::Warn(std::string_view format, std::span<const FormatArg> args) {
  write(true, kLogWarning, "[W]", format, args);
}

}  // namespace vex
