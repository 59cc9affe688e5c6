// Start at login on Windows: the "vxc-gui" value under the per-user Run key appears with the
// quoted program path, read back through the registry itself, and disappears again. Under
// Wine the registry is the test prefix's own.
#include "app/platform/startup_service.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

namespace vex::platform {
namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The Run value as the registry holds it, or none when it is missing.
std::optional<std::wstring> runValue() {
  wchar_t value[1024];
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, L"vxc-gui", RRF_RT_REG_SZ, nullptr, value, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(value);
}

TEST(RunKeyTest, TheValueHoldsTheQuotedProgramAndGoesAway) {
  const std::filesystem::path programs[] = {
      L"C:\\Program Files\\VEX\\vxc-gui.exe",
      std::filesystem::path(u8"C:\\Users\\张三\\AppData\\Local\\VEX\\vxc-gui.exe"),
  };
  for (const auto& program : programs) {
    auto service = makeStartupService(program);
    ASSERT_FALSE(service->setEnabled(false));
    EXPECT_FALSE(service->isEnabled());
    EXPECT_EQ(runValue(), std::nullopt);

    ASSERT_FALSE(service->setEnabled(true));
    EXPECT_TRUE(service->isEnabled());
    EXPECT_EQ(runValue(), L"\"" + program.wstring() + L"\"");

    ASSERT_FALSE(service->setEnabled(false));
    EXPECT_FALSE(service->isEnabled());
    EXPECT_EQ(runValue(), std::nullopt);
    EXPECT_FALSE(service->setEnabled(false));  // already off is no failure
  }
}

}  // namespace
}  // namespace vex::platform
