// Parsing the profile options of `vxc run` and `vxc probe`.
#include "cli/profile_arguments.hpp"

#include "app/quick_start.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace vex {
namespace {

// Where the key came from; only one source may be given on the command line.
struct KeySources {
  // Optional, so that an option given with an empty value still counts as given in the conflict
  // checks.
  std::optional<std::string> option;  // --vkey
  std::optional<std::string> file;    // --vkey-file
};

// The parsed profile with the certificate fingerprint it must present, which only a TLS
// bridge has.
Result<ProfileArguments> pinned(ProfileArguments parsed, const std::string& fingerprint) {
  // Runs after all options are read, since --tls may follow --fingerprint and a quick-start
  // command brings its own TLS setting.
  if (!fingerprint.empty() && !parsed.profile.TLS) {
    return Error::Message("--fingerprint needs TLS");
  }
  parsed.profile.CertFingerprint = fingerprint;
  return parsed;
}

}  // namespace

// Keeps an unset variable (no value) apart from one set to nothing (an empty string).
std::optional<std::string> processEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

Result<std::string> readVerifyKeyFile(const std::string& file) {
  const std::string prefix = "--vkey-file " + file + ": ";
  std::ifstream in(file, std::ios::binary);
  if (!in) return Error::Message(prefix + std::strerror(errno));
  // One byte more than the limit is asked for: getting it proves the file too large, without
  // needing its size beforehand.
  std::string key(kMaxVerifyKeyFileBytes + 1, '\0');
  in.read(key.data(), static_cast<std::streamsize>(key.size()));
  // A file shorter than the buffer sets the end and fail bits, which is the normal case; only the
  // bad bit means a read error.
  if (in.bad()) return Error::Message(prefix + "read failed");
  key.resize(static_cast<std::size_t>(in.gcount()));
  if (key.size() > kMaxVerifyKeyFileBytes) {
    return Error::Message(prefix + "larger than " + std::to_string(kMaxVerifyKeyFileBytes) +
                          " bytes");
  }
  // Editors and `echo` end the file with a line break; it is not part of the key.
  while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
  // Checked after the line breaks are cut, so a file holding just a newline counts as empty.
  if (key.empty()) return Error::Message(prefix + "the file holds no key");
  // A break still present lies inside the text: "abc\r\n" has become "abc" by now, while
  // "abc\ndef\n" is refused here.
  if (key.find_first_of("\r\n") != std::string::npos) {
    return Error::Message(prefix + "the key must be one line");
  }
  return key;
}

// Collects the options in any order first, then checks combinations, and last settles which source
// supplies the key. A repeated option keeps its last value. The folders are only returned, not
// applied, and the environment comes in as a function, so the caller decides what is looked up.
Result<ProfileArguments> parseProfileArguments(const std::vector<std::string>& args,
                                               const EnvironmentLookup& environment) {
  ProfileArguments out;
  KeySources keys;
  std::string command;
  std::string fingerprint;
  bool tls = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    // A name added here also needs its own branch below, because the final else stores whatever is
    // left as the log folder.
    const bool takesValue = name == "--server" || name == "--vkey" || name == "--vkey-file" ||
                            name == "--command" || name == "--fingerprint" ||
                            name == "--config-dir" || name == "--log-dir";
    if (name == "--tls") {
      tls = true;
      continue;
    }
    if (!takesValue) return Error::Message("unknown argument " + name);
    if (i + 1 >= args.size()) return Error::Message("missing value for " + name);
    // The next argument is taken as it stands, even if it looks like an option: "--server --tls"
    // makes "--tls" the address and leaves TLS off.
    const std::string& value = args[++i];
    if (name == "--server") {
      out.profile.Addr = value;
    } else if (name == "--vkey") {
      keys.option = value;
    } else if (name == "--vkey-file") {
      keys.file = value;
    } else if (name == "--command") {
      command = value;
    } else if (name == "--fingerprint") {
      if (!value.starts_with("SHA256:"))
        return Error::Message("--fingerprint: expected SHA256:...");
      fingerprint = value;
    } else if (name == "--config-dir") {
      out.configDir = value;
    } else {
      out.logDir = value;
    }
  }
  if (keys.option && keys.file) return Error::Message("--vkey cannot be combined with --vkey-file");

  // An empty --command value counts as not given and falls through to the --server path.
  if (!command.empty()) {
    // The command supplies the whole profile, so options that would set parts of it are refused
    // rather than silently overwritten.
    if (!out.profile.Addr.empty() || keys.option || keys.file || tls) {
      return Error::Message(
          "--command cannot be combined with --server, --vkey, --vkey-file or --tls");
    }
    auto parsed = ParseQuickStart(command);
    if (!parsed) return Error::Message("--command: " + parsed.error().message());
    out.profile = std::move(parsed.value());
    return pinned(std::move(out), fingerprint);
  }
  if (out.profile.Addr.empty()) return Error::Message("missing --server");
  // The environment is consulted only when neither option was given: an empty --vkey does not fall
  // back to it but ends in the missing-key error below.
  if (keys.file) {
    auto key = readVerifyKeyFile(*keys.file);
    if (!key) return key.error();
    out.profile.Key = std::move(key.value());
  } else if (keys.option) {
    out.profile.Key = *keys.option;
  } else if (auto fromEnvironment = environment(kVerifyKeyVariable)) {
    out.profile.Key = std::move(*fromEnvironment);
  }
  // Catches no source at all as well as an empty option or an empty variable.
  if (out.profile.Key.empty()) {
    return Error::Message(std::string("missing --vkey, --vkey-file or ") + kVerifyKeyVariable);
  }
  out.profile.TLS = tls;
  return pinned(std::move(out), fingerprint);
}

}  // namespace vex
