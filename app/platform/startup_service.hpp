// The operating system's open-at-login service: whether the desktop application starts when
// the user logs in. One implementation per operating system (chosen by the build), plus a
// recording one for tests.
#pragma once

#include "common/error.hpp"

#include <filesystem>
#include <memory>
#include <vector>

namespace vex::platform {

class StartupService {
 public:
  virtual ~StartupService() = default;

  // Whether the application is registered to start at login now.
  virtual bool isEnabled() = 0;
  // Registers (true) or unregisters (false) the application; the error says why it could not.
  virtual Error setEnabled(bool enabled) = 0;
};

// The service of this operating system for the program at `program` (the desktop
// application's executable). Linux: an XDG autostart entry "vxc-gui.desktop" in
// $XDG_CONFIG_HOME/autostart, else ~/.config/autostart. Windows: the value "vxc-gui" under the
// per-user Run key (HKCU\Software\Microsoft\Windows\CurrentVersion\Run).
std::shared_ptr<StartupService> makeStartupService(std::filesystem::path program);

// A service that only remembers its state and every change asked of it; a failure can be
// scripted. For tests, and for runs where nothing should be registered.
class RecordingStartupService final : public StartupService {
 public:
  explicit RecordingStartupService(bool enabled = false) : enabled_(enabled) {}

  bool isEnabled() override { return enabled_; }
  Error setEnabled(bool enabled) override {
    calls.push_back(enabled);
    if (failWith) return failWith;
    enabled_ = enabled;
    return Error();
  }

  std::vector<bool> calls;  // every setEnabled argument, in order
  Error failWith;           // when set, setEnabled fails with it and changes nothing

 private:
  bool enabled_;
};

}  // namespace vex::platform
