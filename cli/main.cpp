// vxc, the headless client.
//
//   vxc run   --server HOST:PORT --vkey KEY [--tls]   keep one profile connected
//   vxc run   --command BASE64                        the same, from a quick-start command
//   vxc run   --all                                   every stored profile
//   (run also takes --config-dir DIR and --log-dir DIR)
//   vxc probe --server HOST:PORT --vkey KEY [--tls]   check a server and a verify key
//   (run and probe of a given profile also take --fingerprint SHA256:..., the bridge
//   certificate to require over TLS; without it the first connection's is adopted)
//   vxc list [--config-dir DIR]                       the stored profiles
//   vxc import BASE64 [--config-dir DIR]              store the profile of a quick-start command
//   vxc update --check [--api-host HOST] [--ca-file FILE]   look for a newer release
//
// Bad arguments: a one-line error, the usage on standard error, exit status 2.
#include "app/data_file.hpp"
#include "app/logs_folder.hpp"
#include "app/quick_start.hpp"
#include "cli/probe_command.hpp"
#include "cli/profile_commands.hpp"
#include "cli/run_command.hpp"
#include "cli/update_command.hpp"
#include "common/command_line.hpp"

#include <string>

namespace {

using namespace vex;

constexpr const char* kUsage =
    "usage: vxc run --server HOST:PORT --vkey KEY [--tls [--fingerprint SHA256:...]]\n"
    "               [--config-dir DIR] [--log-dir DIR]\n"
    "       vxc run --command BASE64 [--fingerprint SHA256:...]\n"
    "               [--config-dir DIR] [--log-dir DIR]\n"
    "       vxc run --all [--config-dir DIR] [--log-dir DIR]\n"
    "       vxc probe --server HOST:PORT --vkey KEY [--tls [--fingerprint SHA256:...]]\n"
    "       vxc list [--config-dir DIR]\n"
    "       vxc import BASE64 [--config-dir DIR]\n"
    "       vxc update --check [--api-host HOST] [--ca-file FILE]\n";

// The profile named by the options: either a quick-start command or the three options, and
// the certificate fingerprint to pin.
ShortClient profileFrom(CommandLine& line) {
  ShortClient profile;
  std::string command;
  std::string fingerprint;
  bool tls = false;
  std::string name;
  while (line.next(name)) {
    if (name == "--server") {
      profile.Addr = line.value();
    } else if (name == "--vkey") {
      profile.Key = line.value();
    } else if (name == "--tls") {
      tls = true;
    } else if (name == "--command") {
      command = line.value();
    } else if (name == "--fingerprint") {
      fingerprint = line.value();
      if (!fingerprint.starts_with("SHA256:")) line.fail("--fingerprint: expected SHA256:...");
    } else if (name == "--config-dir") {
      overrideConfigFolder(line.value());
    } else if (name == "--log-dir") {
      overrideLogsFolder(line.value());
    } else {
      line.fail("unknown argument " + name);
    }
  }
  if (!command.empty()) {
    if (!profile.Addr.empty() || !profile.Key.empty() || tls) {
      line.fail("--command cannot be combined with --server, --vkey or --tls");
    }
    auto parsed = ParseQuickStart(command);
    if (!parsed) line.fail("--command: " + parsed.error().message());
    profile = parsed.value();
  } else {
    if (profile.Addr.empty()) line.fail("missing --server");
    if (profile.Key.empty()) line.fail("missing --vkey");
    profile.TLS = tls;
  }
  if (!fingerprint.empty() && !profile.TLS) line.fail("--fingerprint needs TLS");
  profile.CertFingerprint = fingerprint;
  return profile;
}

// Options of the commands that work on the stored profiles.
void readStoreOptions(CommandLine& line) {
  std::string name;
  while (line.next(name)) {
    if (name == "--config-dir") {
      overrideConfigFolder(line.value());
    } else if (name == "--log-dir") {
      overrideLogsFolder(line.value());
    } else {
      line.fail("unknown argument " + name);
    }
  }
}

// Options of `vxc update`; --check is the one action it has.
UpdaterOptions updateOptions(CommandLine& line) {
  UpdaterOptions options;
  bool check = false;
  std::string name;
  while (line.next(name)) {
    if (name == "--check") {
      check = true;
    } else if (name == "--api-host") {
      options.apiHost = line.value();
    } else if (name == "--ca-file") {
      options.caBundle = line.value();
    } else {
      line.fail("unknown argument " + name);
    }
  }
  if (!check) line.fail("missing --check");
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line(argc, argv, 2, "vxc", kUsage);
  if (argc < 2) line.fail("missing command");
  const std::string command = argv[1];
  if (command == "run") {
    if (argc >= 3 && std::string(argv[2]) == "--all") {
      CommandLine rest(argc, argv, 3, "vxc", kUsage);
      readStoreOptions(rest);
      return runStoredProfiles();
    }
    return runProfiles({profileFrom(line)});
  }
  if (command == "probe") return probeProfile(profileFrom(line));
  if (command == "list") {
    readStoreOptions(line);
    return listProfiles();
  }
  if (command == "import") {
    if (argc < 3 || std::string(argv[2]).starts_with("--")) line.fail("missing BASE64 command");
    CommandLine rest(argc, argv, 3, "vxc", kUsage);
    readStoreOptions(rest);
    return importProfile(argv[2]);
  }
  if (command == "update") return checkForUpdate(updateOptions(line));
  line.fail("unknown command " + command);
}
