// vxc, the headless client.
//
//   vxc run   --server HOST:PORT VKEY [--tls]         keep one profile connected
//   vxc run   --command BASE64                        the same, from a quick-start command
//   vxc run   --all                                   every stored profile
//   (run also takes --config-dir DIR and --log-dir DIR)
//   vxc probe --server HOST:PORT VKEY [--tls]         check a server and a verify key
//   VKEY is --vkey KEY, --vkey-file FILE, or neither with the key in VXC_VKEY; the last two
//   keep the key out of the process's arguments, which every user of the machine can read.
//   (run and probe of a given profile also take --fingerprint SHA256:..., the bridge
//   certificate to require over TLS; without it the first connection's is adopted)
//   vxc list [--config-dir DIR]                       the stored profiles
//   vxc import BASE64 [--config-dir DIR]              store the profile of a quick-start command
//   vxc update --check [--api-host HOST] [--ca-file FILE]   look for a newer release
//   vxc service enable|disable|status                 `vxc run --all` as a systemd user service
//   vxc --version
//
// Bad arguments: a one-line error, the usage on standard error, exit status 2.
#include "app/data_file.hpp"
#include "app/logs_folder.hpp"
#include "cli/probe_command.hpp"
#include "cli/profile_arguments.hpp"
#include "cli/profile_commands.hpp"
#include "cli/run_command.hpp"
#include "cli/service_command.hpp"
#include "cli/update_command.hpp"
#include "common/command_line.hpp"
#include "common/version.hpp"

#include <iostream>
#include <string>

namespace {

using namespace vex;

constexpr const char* kUsage =
    "usage: vxc run --server HOST:PORT VKEY [--tls [--fingerprint SHA256:...]]\n"
    "               [--config-dir DIR] [--log-dir DIR]\n"
    "       vxc run --command BASE64 [--fingerprint SHA256:...]\n"
    "               [--config-dir DIR] [--log-dir DIR]\n"
    "       vxc run --all [--config-dir DIR] [--log-dir DIR]\n"
    "       vxc probe --server HOST:PORT VKEY [--tls [--fingerprint SHA256:...]]\n"
    "       vxc list [--config-dir DIR]\n"
    "       vxc import BASE64 [--config-dir DIR]\n"
    "       vxc update --check [--api-host HOST] [--ca-file FILE]\n"
    "       vxc service enable|disable|status\n"
    "       vxc --version\n"
    "VKEY:  --vkey KEY, --vkey-file FILE, or neither and the key in VXC_VKEY\n";

// The profile named by the options after the command's name; a mistake is a usage error.
ShortClient profileFrom(CommandLine& line, int argc, char** argv) {
  auto parsed = parseProfileArguments({argv + 2, argv + argc}, processEnvironment);
  if (!parsed) line.fail(parsed.error().message());
  if (!parsed->configDir.empty()) overrideConfigFolder(parsed->configDir);
  if (!parsed->logDir.empty()) overrideLogsFolder(parsed->logDir);
  return std::move(parsed->profile);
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
  if (command == "--version") {
    if (argc > 2) line.fail("--version takes no arguments");
    std::cout << versionText("vxc") << "\n";
    return 0;
  }
  if (command == "service") {
    if (argc != 3) line.fail("service wants one of enable, disable, status");
    const std::string action = argv[2];
    if (action != "enable" && action != "disable" && action != "status") {
      line.fail("unknown service action " + action);
    }
    return serviceCommand(action);
  }
  if (command == "run") {
    if (argc >= 3 && std::string(argv[2]) == "--all") {
      CommandLine rest(argc, argv, 3, "vxc", kUsage);
      readStoreOptions(rest);
      return runStoredProfiles();
    }
    return runProfiles({profileFrom(line, argc, argv)});
  }
  if (command == "probe") return probeProfile(profileFrom(line, argc, argv));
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
