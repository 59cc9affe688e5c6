// The user service: its unit text, and enabling, disabling and asking systemctl about it.
#include "cli/user_service.hpp"

#include "app/platform/program.hpp"
#include "app/platform/user_config_dir.hpp"
#include "cli/service_unit_template.hpp"
#include "cli/systemctl.hpp"

#include <fstream>
#include <string_view>
#include <system_error>

namespace vex {
namespace {

namespace fs = std::filesystem;

// The first line of a unit that `vxc service enable` wrote, so disable removes only its own.
constexpr std::string_view kOwnUnitMarker = "# Written by `vxc service enable`";

// The program as the first word of ExecStart: quoted, with systemd's escapes for quotes and
// backslashes, "%" doubled (specifiers) and "$" doubled (variables).
Result<std::string> execStartProgram(const std::string& program) {
  // For example, /opt/my app/50%$x becomes "/opt/my app/50%%$$x"; the surrounding quotes keep the
  // blank inside one word.
  std::string out = "\"";
  for (const char c : program) {
    switch (c) {
      case '\n':
      case '\r':
        // A raw line break would end the ExecStart line early and turn the rest of the path into
        // unit text.
        return Error::Message("program path holds a line break: " + program);
      case '\\':
      case '"':
        out += '\\';
        out += c;
        break;
      case '%':
        out += "%%";
        break;
      case '$':
        out += "$$";
        break;
      default:
        out += c;
    }
  }
  out += '"';
  return out;
}

// Strips line feeds and blanks from the end only, so "active\n" becomes "active", which
// serviceCommand compares exactly.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Status 0 gives an empty Error, which tests false; any other status gives a message with the full
// command, the status and the trimmed output.
Error runChecked(const UserServiceOptions& options, const std::vector<std::string>& args) {
  const SystemctlOutcome outcome = options.systemctl(args);
  if (outcome.status == 0) return Error();
  std::string command = "systemctl --user";
  for (const auto& arg : args) command += " " + arg;
  return Error::Message(command + " failed (exit status " + std::to_string(outcome.status) +
                        "): " + trimmed(outcome.output));
}

fs::path ownUnitPath(const UserServiceOptions& options) {
  return options.userUnitFolder / kServiceName;
}

// A missing, unreadable or empty file fails in getline and so counts as not ours. Only the start
// of the line is compared, because writeOwnUnit continues it with the program's path.
bool isOwnUnit(const fs::path& unit) {
  std::ifstream in(unit);
  std::string first;
  return std::getline(in, first) && std::string_view(first).starts_with(kOwnUnitMarker);
}

// Removes the unit that enable wrote; a unit the user wrote by hand stays.
void removeOwnUnit(const UserServiceOptions& options) {
  const fs::path unit = ownUnitPath(options);
  std::error_code ec;
  if (isOwnUnit(unit)) fs::remove(unit, ec);
}

// Compares the files themselves rather than the path text, so a symbolic link to the packaged
// program also matches. A lookup error, such as a missing packaged program, gives false and leads
// enable to write its own unit.
bool startsPackagedProgram(const UserServiceOptions& options) {
  std::error_code ec;
  return fs::exists(options.packagedUnit, ec) &&
         fs::equivalent(options.program, options.packagedProgram, ec);
}

Result<fs::path> writeOwnUnit(const UserServiceOptions& options) {
  // Built before the disk is touched, so a refused program path leaves no folder or file behind.
  auto text = serviceUnitText(options.program);
  if (!text) return text.error();
  std::error_code ec;
  fs::create_directories(options.userUnitFolder, ec);
  if (ec) return Error::Message("mkdir " + options.userUnitFolder.string() + ": " + ec.message());
  const fs::path unit = ownUnitPath(options);
  // The text goes to a neighbouring file that is then renamed over the unit, so a failed write
  // leaves an earlier unit as it was. Staying in the same folder keeps the rename within one file
  // system.
  const fs::path temporary = unit.string() + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << kOwnUnitMarker << " for " << options.program.string()
        << "; `vxc service disable` removes it.\n"
        << *text;
    // Closing flushes what is still buffered, so the check below also catches a write that fails
    // only now, for instance on a full disk.
    out.close();
    if (!out) return Error::Message("write " + temporary.string() + " failed");
  }
  fs::rename(temporary, unit, ec);
  if (ec) return Error::Message("rename " + temporary.string() + ": " + ec.message());
  return unit;
}

}  // namespace

Result<std::string> serviceUnitText(const fs::path& program) {
  auto quoted = execStartProgram(program.string());
  if (!quoted) return quoted.error();
  std::string text = kServiceUnitTemplate;
  constexpr std::string_view kPlaceholder = "{program}";
  // Fills in the first placeholder only. The template must contain it: otherwise find gives npos
  // and replace throws std::out_of_range.
  text.replace(text.find(kPlaceholder), kPlaceholder.size(), *quoted);
  return text;
}

// Settles which unit file applies before talking to systemctl. A failure in a later step returns
// at once and does not undo the earlier ones, so a written unit stays in place when systemctl
// refuses.
Result<std::string> enableUserService(const UserServiceOptions& options) {
  fs::path unit;
  if (startsPackagedProgram(options)) {
    // A unit of our own from an earlier enable would hide the packaged one.
    removeOwnUnit(options);
    unit = options.packagedUnit;
  } else {
    auto written = writeOwnUnit(options);
    if (!written) return written.error();
    unit = std::move(*written);
  }
  // systemd has to reread its unit files before it can start the unit just written or see that one
  // was removed.
  if (Error e = runChecked(options, {"daemon-reload"})) return e;
  if (Error e = runChecked(options, {"enable", "--now", kServiceName})) return e;
  return std::string(kServiceName) + " enabled and started; it runs every stored profile.\n" +
         "unit: " + unit.string() + "\n" + "logs: journalctl --user -u " + kServiceName +
         ", and the log folder\n" +
         "To keep it running while you are not logged in: loginctl enable-linger\n";
}

Result<std::string> disableUserService(const UserServiceOptions& options) {
  // Runs while the unit file still exists, since systemctl needs it to find what to disable. The
  // error is kept for later so that the removal and the reload happen even when this step fails;
  // if the reload fails too, its error is the one returned.
  const Error disabled = runChecked(options, {"disable", "--now", kServiceName});
  removeOwnUnit(options);
  if (Error e = runChecked(options, {"daemon-reload"})) return e;
  if (disabled) return disabled;
  return std::string(kServiceName) + " stopped and disabled.\n";
}

// The exit statuses are left unused because systemctl gives a non-zero one for ordinary answers
// such as "disabled" or "inactive"; the printed text is the answer.
UserServiceStatus userServiceStatus(const UserServiceOptions& options) {
  UserServiceStatus status;
  status.enabled = trimmed(options.systemctl({"is-enabled", kServiceName}).output);
  status.active = trimmed(options.systemctl({"is-active", kServiceName}).output);
  std::error_code ec;
  // The user's folder is checked first because systemd prefers a unit there to a packaged one of
  // the same name.
  if (fs::exists(ownUnitPath(options), ec)) {
    status.unit = ownUnitPath(options);
  } else if (fs::exists(options.packagedUnit, ec)) {
    status.unit = options.packagedUnit;
  }
  return status;
}

// Fails when the running program or the configuration folder cannot be determined. The packaged
// paths keep the defaults of UserServiceOptions.
Result<UserServiceOptions> defaultUserServiceOptions() {
  UserServiceOptions options;
  auto program = platform::runningExecutable();
  if (!program) return program.error();
  options.program = std::move(*program);
  const auto config = platform::userConfigDir();
  if (!config) return Error::Message("no configuration folder: set HOME or XDG_CONFIG_HOME");
  options.userUnitFolder = *config / "systemd" / "user";
  options.systemctl = runSystemctl;
  return options;
}

}  // namespace vex
