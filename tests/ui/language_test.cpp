// The interface language: which locale each setting speaks for a given system, and the core's
// texts translated at the views' boundary (whole, by a known prefix, or left alone).
#include "ui/language.hpp"
#include "ui/core_texts.hpp"

#include <gtest/gtest.h>

namespace vex {
namespace {

TEST(Language, EachSettingSpeaksTheLanguageItNames) {
  struct Case {
    const char* choice;
    const char* system;
    QLocale::Language expected;
  };
  const Case cases[] = {
      {"", "zh_CN", QLocale::Chinese},
      {"", "zh_TW", QLocale::Chinese},
      {"", "C", QLocale::Chinese},
      {"", "en_GB", QLocale::English},
      {"", "de_DE", QLocale::English},
      {"zh", "de_DE", QLocale::Chinese},
      {"en", "zh_CN", QLocale::English},
      {"klingon", "en_US", QLocale::English},
      {"klingon", "zh_CN", QLocale::Chinese},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.choice) + " on " + c.system);
    EXPECT_EQ(interfaceLocale(QString::fromLatin1(c.choice), QLocale(QString::fromLatin1(c.system)))
                  .language(),
              c.expected);
  }
}

TEST(Language, TheCoresTextsAreTranslatedAtTheBoundary) {
  Language language;
  language.apply(QStringLiteral("en"));
  ASSERT_TRUE(language.english());
  struct Case {
    std::string core;
    const char* shown;
  };
  const Case cases[] = {
      {"连接服务器失败，正在重新连接...", "Could not connect to the server, reconnecting..."},
      {std::string(reasonText(FailureKind::keyRejected)), "The server rejected the key"},
      {"设置开机启动失败: permission denied", "Could not set start at login: permission denied"},
      // a prefix, then a known text after it
      {"拒绝下载更新包: 下载地址不是 HTTPS 地址: http://x",
       "Refused to download the update package: the download address is not an HTTPS address: "
       "http://x"},
      // a message of the system stays as it is
      {"permission denied", "permission denied"},
  };
  for (const Case& c : cases) EXPECT_EQ(coreText(c.core).toStdString(), c.shown) << c.core;

  // Every reason a card can show has its English line.
  for (FailureKind kind :
       {FailureKind::keyRejected, FailureKind::badAddress, FailureKind::refused,
        FailureKind::timedOut, FailureKind::nameNotFound, FailureKind::networkUnreachable,
        FailureKind::tlsFailed, FailureKind::certificateChanged, FailureKind::serverClosed}) {
    EXPECT_NE(reasonLine(kind).toStdString(), reasonText(kind)) << reasonText(kind);
  }
  EXPECT_EQ(coreText("连接已断开，正在重新连接...").toStdString(),
            "Connection lost, reconnecting...");

  language.apply(QStringLiteral("zh"));
  EXPECT_EQ(reasonLine(FailureKind::refused).toStdString(), reasonText(FailureKind::refused));
}

}  // namespace
}  // namespace vex
