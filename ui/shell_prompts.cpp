// The tray hint and the quit confirmation.
#include "ui/shell_prompts.hpp"

#include "ui/app_state.hpp"

#include <algorithm>

namespace vex {

ShellPrompts::ShellPrompts(AppState& app) : QObject(&app), app_(app) {}

void ShellPrompts::load() {
  notices_ = app_.backend().GetUiNotices();
}

void ShellPrompts::windowHiddenToTray() {
  if (notices_.TrayHintShown) return;
  notices_.TrayHintShown = true;
  save();
  emit trayHintRequested(
      tr("VEX 客户端仍在运行"),
      tr("窗口已隐藏到系统托盘，客户端继续在后台运行。点击托盘图标可重新打开窗口。"));
}

void ShellPrompts::askQuit() {
  // The window may have been hidden for a while: look at the states as they are now.
  const std::vector<ShortClient> clients = app_.backend().snapshotShortcuts();
  const auto connected = std::count_if(
      clients.begin(), clients.end(), [](const ShortClient& c) { return c.Status == "connected"; });
  if (connected == 0 || notices_.QuitWithoutAsking) {
    emit quitConfirmed();
    return;
  }
  quitConfirmText_ =
      tr("有 %n 个隧道已连接，退出后它们都会断开。确定要退出吗？", "", static_cast<int>(connected));
  quitConfirmOpen_ = true;
  emit quitConfirmChanged();
}

void ShellPrompts::closeQuitConfirm(bool quit, bool dontAskAgain) {
  if (!quitConfirmOpen_) return;
  quitConfirmOpen_ = false;
  emit quitConfirmChanged();
  if (!quit) return;
  if (dontAskAgain) {
    notices_.QuitWithoutAsking = true;
    save();
  }
  emit quitConfirmed();
}

void ShellPrompts::save() {
  // A damaged data file was rebuilt around the profiles; the settings go back in too.
  if (app_.backend().SaveUiNotices(notices_)) app_.saveSettings();
}

}  // namespace vex
