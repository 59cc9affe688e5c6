// UiNotices: the desktop application's one-time notices that the user has seen or turned
// off, kept in the data file's "uiNotices" section.
#pragma once

namespace vex {

struct UiNotices {
  bool TrayHintShown = false;      // the hint that the window went to the tray was shown
  bool QuitWithoutAsking = false;  // "退出" no longer asks while tunnels are connected
};

}  // namespace vex
