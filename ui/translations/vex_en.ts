<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>ClearLogsDialog</name>
    <message>
        <source>清空日志</source>
        <translation>Clear logs</translation>
    </message>
    <message>
        <source>只清空 %1 的日志，还是清空全部日志？</source>
        <translation>Clear only the logs of %1, or all logs?</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>清空全部</source>
        <translation>Clear all</translation>
    </message>
    <message>
        <source>仅清空此客户端</source>
        <translation>Only this client</translation>
    </message>
</context>
<context>
    <name>ClientCard</name>
    <message>
        <source>编辑</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>复制地址</source>
        <translation>Copy address</translation>
    </message>
    <message>
        <source>密钥</source>
        <translation>Key</translation>
    </message>
    <message>
        <source>证书</source>
        <translation>Certificate</translation>
    </message>
    <message>
        <source>连接</source>
        <translation>Connection</translation>
    </message>
</context>
<context>
    <name>ClientsPage</name>
    <message>
        <source>终端</source>
        <translation>Clients</translation>
    </message>
    <message>
        <source>管理你的内网穿透客户端连接</source>
        <translation>Manage your tunnel client connections</translation>
    </message>
    <message>
        <source>快捷启动命令</source>
        <translation>Quick start command</translation>
    </message>
    <message>
        <source>粘贴 Base64 快捷启动命令</source>
        <translation>Paste a Base64 quick start command</translation>
    </message>
    <message>
        <source>连接</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>手工添加</source>
        <translation>Add manually</translation>
    </message>
    <message>
        <source>暂无客户端</source>
        <translation>No clients yet</translation>
    </message>
    <message>
        <source>粘贴 Base64 格式的快捷命令并点击连接即可添加</source>
        <translation>Paste a Base64 quick command and click Connect to add one</translation>
    </message>
</context>
<context>
    <name>ConfirmDialog</name>
    <message>
        <source>删除客户端</source>
        <translation>Delete client</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
</context>
<context>
    <name>CoreText</name>
    <message>
        <source>连接服务器失败，正在重新连接...</source>
        <translation>Could not connect to the server, reconnecting...</translation>
    </message>
    <message>
        <source>连接已断开，正在重新连接...</source>
        <translation>Connection lost, reconnecting...</translation>
    </message>
    <message>
        <source>密钥被服务器拒绝</source>
        <translation>The server rejected the key</translation>
    </message>
    <message>
        <source>地址无效，应为 主机:端口</source>
        <translation>Invalid address, expected host:port</translation>
    </message>
    <message>
        <source>服务器不可达：连接被拒绝</source>
        <translation>Server unreachable: connection refused</translation>
    </message>
    <message>
        <source>服务器不可达：连接超时</source>
        <translation>Server unreachable: connection timed out</translation>
    </message>
    <message>
        <source>服务器不可达：找不到主机名</source>
        <translation>Server unreachable: host name not found</translation>
    </message>
    <message>
        <source>服务器不可达：网络不可达</source>
        <translation>Server unreachable: network unreachable</translation>
    </message>
    <message>
        <source>TLS 握手失败</source>
        <translation>TLS handshake failed</translation>
    </message>
    <message>
        <source>服务器证书已变更</source>
        <translation>The server certificate has changed</translation>
    </message>
    <message>
        <source>服务器断开了连接</source>
        <translation>The server closed the connection</translation>
    </message>
    <message>
        <source>该客户端已存在，不能重复添加</source>
        <translation>This client already exists and cannot be added twice</translation>
    </message>
    <message>
        <source>该客户端已被添加</source>
        <translation>This client has already been added</translation>
    </message>
    <message>
        <source>客户端不存在</source>
        <translation>The client does not exist</translation>
    </message>
    <message>
        <source>设置开机启动失败: </source>
        <translation>Could not set start at login: </translation>
    </message>
    <message>
        <source>没有可用的目录选择对话框</source>
        <translation>No folder dialog is available</translation>
    </message>
    <message>
        <source>目录选择对话框已关闭</source>
        <translation>The folder dialog was closed</translation>
    </message>
    <message>
        <source>目录选择对话框不能在界面线程上等待</source>
        <translation>The folder dialog cannot wait on the interface thread</translation>
    </message>
    <message>
        <source>目录选择对话框不可用</source>
        <translation>The folder dialog is unavailable</translation>
    </message>
    <message>
        <source>目录选择对话框已打开</source>
        <translation>The folder dialog is already open</translation>
    </message>
    <message>
        <source>获取版本信息失败: </source>
        <translation>Could not get the version information: </translation>
    </message>
    <message>
        <source>重定向目标不是 HTTPS 地址: </source>
        <translation>the redirect target is not an HTTPS address: </translation>
    </message>
    <message>
        <source>无法解析最新版本号</source>
        <translation>Could not read the latest version number</translation>
    </message>
    <message>
        <source>拒绝下载更新包: </source>
        <translation>Refused to download the update package: </translation>
    </message>
    <message>
        <source>下载地址不是 HTTPS 地址: </source>
        <translation>the download address is not an HTTPS address: </translation>
    </message>
    <message>
        <source>下载更新包失败: </source>
        <translation>Could not download the update package: </translation>
    </message>
    <message>
        <source>打开更新包失败: </source>
        <translation>Could not open the update package: </translation>
    </message>
</context>
<context>
    <name>LogQuery</name>
    <message>
        <source>全部日志</source>
        <translation>All logs</translation>
    </message>
    <message>
        <source>全部级别</source>
        <translation>All levels</translation>
    </message>
    <message>
        <source>信息及以上</source>
        <translation>Info and above</translation>
    </message>
    <message>
        <source>警告及以上</source>
        <translation>Warnings and above</translation>
    </message>
    <message>
        <source>仅错误</source>
        <translation>Errors only</translation>
    </message>
</context>
<context>
    <name>LogsPage</name>
    <message>
        <source>日志</source>
        <translation>Logs</translation>
    </message>
    <message>
        <source>导出日志</source>
        <translation>Export logs</translation>
    </message>
    <message>
        <source>文本文件 (*.txt)</source>
        <translation>Text files (*.txt)</translation>
    </message>
    <message>
        <source>所有文件 (*)</source>
        <translation>All files (*)</translation>
    </message>
    <message>
        <source>客户端</source>
        <translation>Client</translation>
    </message>
    <message>
        <source>级别</source>
        <translation>Level</translation>
    </message>
    <message>
        <source>搜索日志</source>
        <translation>Search logs</translation>
    </message>
    <message numerus="yes">
        <source>已选 %n 行</source>
        <translation>
            <numerusform>%n line selected</numerusform>
            <numerusform>%n lines selected</numerusform>
        </translation>
    </message>
    <message>
        <source>回到底部</source>
        <translation>Back to bottom</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>打开日志目录</source>
        <translation>Open log folder</translation>
    </message>
    <message>
        <source>清空日志</source>
        <translation>Clear logs</translation>
    </message>
    <message>
        <source>暂无日志记录</source>
        <translation>No log entries yet</translation>
    </message>
</context>
<context>
    <name>Main</name>
    <message>
        <source>VEX 客户端</source>
        <translation>VEX Client</translation>
    </message>
</context>
<context>
    <name>ManualDialog</name>
    <message>
        <source>手工添加客户端</source>
        <translation>Add client manually</translation>
    </message>
    <message>
        <source>编辑客户端</source>
        <translation>Edit client</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>例如: test</source>
        <translation>e.g. test</translation>
    </message>
    <message>
        <source>连接地址</source>
        <translation>Server address</translation>
    </message>
    <message>
        <source>例如: 127.0.0.1:8024</source>
        <translation>e.g. 127.0.0.1:8024</translation>
    </message>
    <message>
        <source>密钥</source>
        <translation>Key</translation>
    </message>
    <message>
        <source>例如: 3f9a2c7e1b</source>
        <translation>e.g. 3f9a2c7e1b</translation>
    </message>
    <message>
        <source>隐藏密钥</source>
        <translation>Hide key</translation>
    </message>
    <message>
        <source>显示密钥</source>
        <translation>Show key</translation>
    </message>
    <message>
        <source>启用 TLS</source>
        <translation>Use TLS</translation>
    </message>
    <message>
        <source>服务器证书已变更，接受新证书 %1</source>
        <translation>The server certificate has changed; accept the new certificate %1</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
</context>
<context>
    <name>QuitDialog</name>
    <message>
        <source>退出客户端</source>
        <translation>Quit the client</translation>
    </message>
    <message>
        <source>不再询问</source>
        <translation>Don&apos;t ask again</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
</context>
<context>
    <name>SettingsPage</name>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>配置客户端行为</source>
        <translation>Configure how the client behaves</translation>
    </message>
    <message>
        <source>选择日志目录</source>
        <translation>Choose the log folder</translation>
    </message>
    <message>
        <source>开机启动</source>
        <translation>Start at login</translation>
    </message>
    <message>
        <source>系统启动时自动运行客户端</source>
        <translation>Run the client automatically when you log in</translation>
    </message>
    <message>
        <source>记住客户端状态</source>
        <translation>Remember client states</translation>
    </message>
    <message>
        <source>下次启动时自动恢复已连接的客户端</source>
        <translation>Reconnect the connected clients at the next start</translation>
    </message>
    <message>
        <source>日志目录</source>
        <translation>Log folder</translation>
    </message>
    <message>
        <source>日志文件的保存位置</source>
        <translation>Where the log files are kept</translation>
    </message>
    <message>
        <source>浏览...</source>
        <translation>Browse...</translation>
    </message>
    <message>
        <source>版本</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>更新中...</source>
        <translation>Updating...</translation>
    </message>
    <message>
        <source>立即更新</source>
        <translation>Update now</translation>
    </message>
    <message>
        <source>检查中...</source>
        <translation>Checking...</translation>
    </message>
    <message>
        <source>检查更新</source>
        <translation>Check for updates</translation>
    </message>
    <message>
        <source>更新说明</source>
        <translation>Release notes</translation>
    </message>
    <message>
        <source>重置</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>保存设置</source>
        <translation>Save settings</translation>
    </message>
    <message>
        <source>语言</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>界面显示的语言</source>
        <translation>The language of the interface</translation>
    </message>
</context>
<context>
    <name>Sidebar</name>
    <message>
        <source>内网穿透客户端</source>
        <translation>Tunnel client</translation>
    </message>
    <message>
        <source>终端</source>
        <translation>Clients</translation>
    </message>
    <message>
        <source>日志</source>
        <translation>Logs</translation>
    </message>
    <message>
        <source>流量</source>
        <translation>Traffic</translation>
    </message>
    <message>
        <source>发现新版本</source>
        <translation>New version available</translation>
    </message>
    <message>
        <source>发现新版本 v%1</source>
        <translation>New version v%1 available</translation>
    </message>
</context>
<context>
    <name>ThemeMenu</name>
    <message>
        <source>跟随系统</source>
        <translation>Follow system</translation>
    </message>
    <message>
        <source>亮色模式</source>
        <translation>Light</translation>
    </message>
    <message>
        <source>暗黑模式</source>
        <translation>Dark</translation>
    </message>
</context>
<context>
    <name>TitleBar</name>
    <message>
        <source>VEX 客户端</source>
        <translation>VEX Client</translation>
    </message>
    <message>
        <source>切换主题</source>
        <translation>Switch theme</translation>
    </message>
    <message>
        <source>GitHub 项目地址</source>
        <translation>Project page on GitHub</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>最小化</source>
        <translation>Minimise</translation>
    </message>
    <message>
        <source>还原</source>
        <translation>Restore</translation>
    </message>
    <message>
        <source>最大化</source>
        <translation>Maximise</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>TrafficText</name>
    <message numerus="yes">
        <source>%n 个连接</source>
        <translation>
            <numerusform>%n connection</numerusform>
            <numerusform>%n connections</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>vex::AppState</name>
    <message>
        <source>正在下载更新...</source>
        <translation>Downloading the update...</translation>
    </message>
    <message>
        <source>正在检查更新...</source>
        <translation>Checking for updates...</translation>
    </message>
    <message>
        <source>发现新版本 v%1（当前 v%2）</source>
        <translation>New version v%1 available (current v%2)</translation>
    </message>
    <message>
        <source>已是最新版本 v%1</source>
        <translation>Up to date: v%1</translation>
    </message>
    <message>
        <source>启动时自动检查更新</source>
        <translation>Updates are checked at every start</translation>
    </message>
    <message>
        <source>跟随系统</source>
        <translation>Follow system</translation>
    </message>
    <message>
        <source>保存设置失败: </source>
        <translation>Could not save the settings: </translation>
    </message>
    <message>
        <source>设置已保存</source>
        <translation>Settings saved</translation>
    </message>
    <message>
        <source>已重置为默认值</source>
        <translation>Reset to the defaults</translation>
    </message>
    <message>
        <source>选择目录失败: </source>
        <translation>Could not choose a folder: </translation>
    </message>
    <message>
        <source>日志目录已更新</source>
        <translation>Log folder updated</translation>
    </message>
    <message>
        <source>检查更新失败: </source>
        <translation>Could not check for updates: </translation>
    </message>
    <message>
        <source>发现新版本 v%1</source>
        <translation>New version v%1 available</translation>
    </message>
    <message>
        <source>当前已是最新版本</source>
        <translation>You have the latest version</translation>
    </message>
    <message>
        <source>当前没有可用的更新</source>
        <translation>No update is available</translation>
    </message>
    <message>
        <source>更新失败: </source>
        <translation>Update failed: </translation>
    </message>
    <message>
        <source>此程序由软件包 %1 安装，不会自行替换；请用软件包管理器安装 %2</source>
        <translation>The package %1 installed this program, so it does not replace itself; install %2 with your package manager</translation>
    </message>
    <message>
        <source>，下载地址: </source>
        <translation>, download: </translation>
    </message>
</context>
<context>
    <name>vex::ClientsModel</name>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>已连接</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>连接中</source>
        <translation>Connecting</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>已启用</source>
        <translation>On</translation>
    </message>
    <message>
        <source>未启用</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>连接已添加</source>
        <translation>Connection added</translation>
    </message>
    <message>
        <source>请输入连接地址</source>
        <translation>Please enter the server address</translation>
    </message>
    <message>
        <source>请输入密钥</source>
        <translation>Please enter the key</translation>
    </message>
    <message>
        <source>连接地址应为 主机:端口，IPv6 地址写在方括号中，例如 [::1]:8024</source>
        <translation>The address must be host:port, with an IPv6 address in brackets, e.g. [::1]:8024</translation>
    </message>
    <message>
        <source>该客户端已存在，不能重复添加</source>
        <translation>This client already exists and cannot be added twice</translation>
    </message>
    <message>
        <source>客户端已添加</source>
        <translation>Client added</translation>
    </message>
    <message>
        <source>保存失败: </source>
        <translation>Could not save: </translation>
    </message>
    <message>
        <source>已保存</source>
        <translation>Saved</translation>
    </message>
    <message>
        <source>已启动</source>
        <translation>Started</translation>
    </message>
    <message>
        <source>确定要删除客户端 %1 吗？</source>
        <translation>Delete the client %1?</translation>
    </message>
    <message>
        <source>地址已复制</source>
        <translation>Address copied</translation>
    </message>
    <message>
        <source>删除失败: </source>
        <translation>Could not delete: </translation>
    </message>
    <message>
        <source>已删除</source>
        <translation>Deleted</translation>
    </message>
</context>
<context>
    <name>vex::LogsModel</name>
    <message>
        <source>日志已清空</source>
        <translation>Logs cleared</translation>
    </message>
    <message numerus="yes">
        <source>已复制 %n 行</source>
        <translation>
            <numerusform>Copied %n line</numerusform>
            <numerusform>Copied %n lines</numerusform>
        </translation>
    </message>
    <message>
        <source>导出日志失败: </source>
        <translation>Could not export the logs: </translation>
    </message>
    <message>
        <source>日志已导出到 %1</source>
        <translation>Logs exported to %1</translation>
    </message>
    <message>
        <source>已清空 %1 的日志</source>
        <translation>Cleared the logs of %1</translation>
    </message>
</context>
<context>
    <name>vex::Shell</name>
    <message>
        <source>显示</source>
        <translation>Show</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>VEX 客户端</source>
        <translation>VEX Client</translation>
    </message>
</context>
<context>
    <name>vex::ShellPrompts</name>
    <message>
        <source>VEX 客户端仍在运行</source>
        <translation>VEX Client is still running</translation>
    </message>
    <message>
        <source>窗口已隐藏到系统托盘，客户端继续在后台运行。点击托盘图标可重新打开窗口。</source>
        <translation>The window was hidden to the system tray; the client keeps running in the background. Click the tray icon to open the window again.</translation>
    </message>
    <message numerus="yes">
        <source>有 %n 个隧道已连接，退出后它们都会断开。确定要退出吗？</source>
        <translation>
            <numerusform>%n tunnel is connected and will be disconnected when you quit. Quit anyway?</numerusform>
            <numerusform>%n tunnels are connected and will all be disconnected when you quit. Quit anyway?</numerusform>
        </translation>
    </message>
</context>
</TS>
