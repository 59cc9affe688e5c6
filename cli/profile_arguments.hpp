// The options that name one profile for `vxc run` and `vxc probe`: a bridge address and a
// verify key (given on the command line, in a file or in the environment), or a quick-start
// command. Parsed without side effects, so every combination can be tested.
#pragma once

#include "app/short_client.hpp"
#include "common/result.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vex {

// The environment variable read for the verify key when no option gives one.
inline constexpr const char* kVerifyKeyVariable = "VXC_VKEY";

// A verify key file larger than this is refused rather than read.
inline constexpr std::size_t kMaxVerifyKeyFileBytes = 4096;

struct ProfileArguments {
  ShortClient profile;
  std::string configDir;  // empty: the default folder
  std::string logDir;     // empty: the default folder
};

// An environment variable's value; nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// Reads `args` (the options after the command's name). The key comes from exactly one of
// --vkey KEY, --vkey-file FILE (its content without the trailing line break) and, when
// neither is given, the VXC_VKEY variable; a quick-start --command brings its own key.
// --fingerprint SHA256:... names the bridge certificate a TLS profile must present. The
// error is the one-line message for the usage error.
Result<ProfileArguments> parseProfileArguments(const std::vector<std::string>& args,
                                               const EnvironmentLookup& environment);

// The process's environment, for parseProfileArguments.
std::optional<std::string> processEnvironment(const char* name);

// The verify key held in `file`: its content with trailing line breaks removed; a missing,
// unreadable, empty, oversized or multi-line file is an error naming the file.
Result<std::string> readVerifyKeyFile(const std::string& file);

}  // namespace vex
