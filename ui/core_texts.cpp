// Translating the core's texts at the boundary of the views: the core (no Qt) keeps its Chinese
// texts, which are also what it writes to the application log; the views look them up here.
#include "ui/core_texts.hpp"

#include <QCoreApplication>

#include <algorithm>
#include <iterator>

namespace vex {
namespace {

constexpr const char* kContext = "CoreText";

// Every text of the core that reaches a view. Texts followed by details end in ": ".
constexpr const char* kKnownTexts[] = {
    // status lines of a profile (app/supervisor.hpp)
    QT_TRANSLATE_NOOP("CoreText", "连接服务器失败，正在重新连接..."),
    QT_TRANSLATE_NOOP("CoreText", "连接已断开，正在重新连接..."),
    // failure reasons (app/failure_reason.cpp)
    QT_TRANSLATE_NOOP("CoreText", "密钥被服务器拒绝"),
    QT_TRANSLATE_NOOP("CoreText", "地址无效，应为 主机:端口"),
    QT_TRANSLATE_NOOP("CoreText", "服务器不可达：连接被拒绝"),
    QT_TRANSLATE_NOOP("CoreText", "服务器不可达：连接超时"),
    QT_TRANSLATE_NOOP("CoreText", "服务器不可达：找不到主机名"),
    QT_TRANSLATE_NOOP("CoreText", "服务器不可达：网络不可达"),
    QT_TRANSLATE_NOOP("CoreText", "TLS 握手失败"),
    QT_TRANSLATE_NOOP("CoreText", "服务器证书已变更"),
    QT_TRANSLATE_NOOP("CoreText", "服务器断开了连接"),
    // profiles and settings (app/profile_store.cpp, app/app_settings.cpp)
    QT_TRANSLATE_NOOP("CoreText", "该客户端已存在，不能重复添加"),
    QT_TRANSLATE_NOOP("CoreText", "该客户端已被添加"),
    QT_TRANSLATE_NOOP("CoreText", "客户端不存在"),
    QT_TRANSLATE_NOOP("CoreText", "设置开机启动失败: "),
    // the folder picker (app/app_settings.cpp, ui/folder_picker.cpp, ui/core_backend.cpp)
    QT_TRANSLATE_NOOP("CoreText", "没有可用的目录选择对话框"),
    QT_TRANSLATE_NOOP("CoreText", "目录选择对话框已关闭"),
    QT_TRANSLATE_NOOP("CoreText", "目录选择对话框不能在界面线程上等待"),
    QT_TRANSLATE_NOOP("CoreText", "目录选择对话框不可用"),
    QT_TRANSLATE_NOOP("CoreText", "目录选择对话框已打开"),
    // updates (app/updater.cpp, app/update_install.cpp)
    QT_TRANSLATE_NOOP("CoreText", "获取版本信息失败: "),
    QT_TRANSLATE_NOOP("CoreText", "重定向目标不是 HTTPS 地址: "),
    QT_TRANSLATE_NOOP("CoreText", "无法解析最新版本号"),
    QT_TRANSLATE_NOOP("CoreText", "拒绝下载更新包: "),
    QT_TRANSLATE_NOOP("CoreText", "下载地址不是 HTTPS 地址: "),
    QT_TRANSLATE_NOOP("CoreText", "下载更新包失败: "),
    QT_TRANSLATE_NOOP("CoreText", "打开更新包失败: "),
};

QString translated(const char* text) {
  return QCoreApplication::translate(kContext, text);
}

}  // namespace

QString coreText(const std::string& message) {
  const auto exact = std::find_if(std::begin(kKnownTexts), std::end(kKnownTexts),
                                  [&](const char* known) { return message == known; });
  if (exact != std::end(kKnownTexts)) return translated(*exact);
  for (const char* known : kKnownTexts) {
    const std::string_view prefix(known);
    if (prefix.ends_with(": ") && message.starts_with(prefix)) {
      return translated(known) + coreText(message.substr(prefix.size()));
    }
  }
  return QString::fromStdString(message);
}

QString reasonLine(FailureKind kind) {
  return coreText(std::string(reasonText(kind)));
}

}  // namespace vex
