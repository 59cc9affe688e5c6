// Start at login on Linux and other XDG desktops: an autostart entry "vxc-gui.desktop" in the
// user's autostart folder ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart).
#include "app/platform/startup_service.hpp"

#include "app/platform/private_file.hpp"
#include "app/platform/user_config_dir.hpp"
#include "common/result.hpp"

#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

namespace vex::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kEntryName = "vxc-gui.desktop";

// The program as one argument of an Exec line: always quoted, with the characters that are
// special inside quotes escaped, then written as a desktop-entry string (backslashes doubled)
// with "%" doubled so that it is not taken for a field code.
Result<std::string> execArgument(const std::string& program) {
  std::string out = "\"";
  for (const char c : program) {
    switch (c) {
      case '\n':
      case '\r':
        return Error::Message("program path holds a line break");
      case '\\':
        out += "\\\\\\\\";  // escaped for the quotes, then for the string: four backslashes
        break;
      case '"':
      case '`':
      case '$':
        out += "\\\\";  // one backslash for the quotes, doubled for the string
        out += c;
        break;
      case '%':
        out += "%%";
        break;
      default:
        out += c;
    }
  }
  out += '"';
  return out;
}

class XdgAutostart final : public StartupService {
 public:
  explicit XdgAutostart(fs::path program) : program_(std::move(program)) {}

  bool isEnabled() override {
    const auto entry = entryPath();
    if (!entry) return false;
    std::ifstream in(*entry);
    if (!in) return false;
    // An entry that a desktop's settings switched off stays in place with Hidden=true.
    std::string line;
    while (std::getline(in, line)) {
      if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
    }
    return true;
  }

  Error setEnabled(bool enabled) override {
    const auto entry = entryPath();
    if (!entry)
      return Error::Message(
          "cannot determine the autostart folder: neither XDG_CONFIG_HOME nor HOME is set");
    std::error_code ec;
    if (!enabled) {
      fs::remove(*entry, ec);
      if (ec) return Error::Message("remove " + entry->string() + ": " + ec.message());
      return Error();
    }
    auto exec = execArgument(program_.string());
    if (!exec) return exec.error();
    fs::create_directories(entry->parent_path(), ec);
    if (ec) return Error::Message("create " + entry->parent_path().string() + ": " + ec.message());
    std::ostringstream text;
    text << "[Desktop Entry]\n"
         << "Type=Application\n"
         << "Name=VEX\n"
         << "Comment=VEX desktop client\n"
         << "Exec=" << *exec << "\n"
         << "Terminal=false\n"
         << "X-GNOME-Autostart-enabled=true\n";
    return replaceFilePrivately(*entry, text.str());
  }

 private:
  static std::optional<fs::path> entryPath() {
    const auto config = userConfigDir();
    if (!config) return std::nullopt;
    return *config / "autostart" / kEntryName;
  }

  const fs::path program_;
};

}  // namespace

std::shared_ptr<StartupService> makeStartupService(fs::path program) {
  return std::make_shared<XdgAutostart>(std::move(program));
}

}  // namespace vex::platform
