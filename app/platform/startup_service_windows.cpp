// Start at login on Windows: the value "vxc-gui" under the per-user Run key, holding the
// quoted program path.
#include "app/platform/startup_service.hpp"

#include <windows.h>

#include <string>
#include <system_error>

namespace vex::platform {
namespace {

// Turns start at login on and off by writing or deleting one registry value of the current user.
// The registry holds the state and the object keeps only the program path, so isEnabled also sees
// changes made outside this program. Callers get the class as a StartupService through
// makeStartupService.
constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kValueName = L"vxc-gui";

Error registryError(const char* what, LSTATUS status) {
  return Error::Message(std::string(what) + ": " +
                        std::system_category().message(static_cast<int>(status)));
}

class RunKey final : public StartupService {
 public:
  explicit RunKey(std::filesystem::path program) : program_(std::move(program)) {}

  bool isEnabled() override {
    DWORD size = 0;
    // Without a data buffer the call only asks whether a string value exists. The stored path is
    // not compared with program_, so an entry for another location also counts as enabled.
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, kRunKey, kValueName, RRF_RT_REG_SZ,
                                        nullptr, nullptr, &size);
    return status == ERROR_SUCCESS;
  }

  Error setEnabled(bool enabled) override {
    if (!enabled) {
      const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, kValueName);
      // A value that is already gone counts as removed, so disabling twice returns no error.
      if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
        return registryError("remove the Run entry", status);
      }
      return Error();
    }
    // The quotes keep a path with spaces together as one program name when the command line is
    // parsed.
    const std::wstring command = L"\"" + program_.wstring() + L"\"";
    // The size is in bytes and includes the terminating null: a command of 10 characters is passed
    // as (10 + 1) * 2 = 22.
    const LSTATUS status =
        RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, kValueName, REG_SZ, command.c_str(),
                        static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS) return registryError("write the Run entry", status);
    return Error();
  }

 private:
  const std::filesystem::path program_;
};

}  // namespace

std::shared_ptr<StartupService> makeStartupService(std::filesystem::path program) {
  return std::make_shared<RunKey>(std::move(program));
}

}  // namespace vex::platform
