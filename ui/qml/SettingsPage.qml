// The settings page: start at login, remembering client states, the log folder, the version
// and updates, then saving and resetting.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import QtQuick.Layouts
import Vex

ColumnLayout {
    id: page
    required property AppState app
    readonly property Theme theme: app.theme
    spacing: 18

    PageHeader {
        theme: page.theme
        title: qsTr("设置")
        subtitle: qsTr("配置客户端行为")
    }

    // Opened by the core's folder picker, at the stored log folder; its answer goes back there.
    FolderDialog {
        id: folderDialog
        objectName: "folderDialog"
        title: qsTr("选择日志目录")
        onAccepted: page.app.folderPicker.accept(selectedFolder)
        onRejected: page.app.folderPicker.reject()
    }
    Connections {
        target: page.app.folderPicker
        function onOpenRequested(title: string, startFolder: url) {
            folderDialog.title = title;
            folderDialog.currentFolder = startFolder;
            folderDialog.open();
        }
    }

    ScrollView {
        id: scroll
        Layout.fillWidth: true
        Layout.fillHeight: true
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            width: Math.min(scroll.availableWidth, 820)
            spacing: 12

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: rows.implicitHeight + 2
                radius: 12
                color: page.theme.background
                border.width: 1
                border.color: page.theme.border

                ColumnLayout {
                    id: rows
                    anchors.fill: parent
                    anchors.margins: 1
                    spacing: 0

                    SettingRow {
                        theme: page.theme
                        title: qsTr("开机启动")
                        description: qsTr("系统启动时自动运行客户端")
                        Layout.fillWidth: true
                        AppSwitch {
                            objectName: "startupSwitch"
                            theme: page.theme
                            label: qsTr("开机启动")
                            checked: page.app.startupEnabled
                            onToggled: {
                                const on = checked;
                                checked = Qt.binding(() => page.app.startupEnabled);
                                page.app.setStartupEnabled(on);
                            }
                        }
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 1
                        color: page.theme.border
                    }
                    SettingRow {
                        theme: page.theme
                        title: qsTr("记住客户端状态")
                        description: qsTr("下次启动时自动恢复已连接的客户端")
                        Layout.fillWidth: true
                        AppSwitch {
                            objectName: "rememberSwitch"
                            theme: page.theme
                            label: qsTr("记住客户端状态")
                            checked: page.app.rememberClientState
                            onToggled: {
                                const on = checked;
                                checked = Qt.binding(() => page.app.rememberClientState);
                                page.app.setRememberClientState(on);
                            }
                        }
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 1
                        color: page.theme.border
                    }
                    SettingRow {
                        theme: page.theme
                        title: qsTr("语言")
                        description: qsTr("界面显示的语言")
                        Layout.fillWidth: true
                        AppComboBox {
                            objectName: "languageSetting"
                            theme: page.theme
                            label: qsTr("语言")
                            implicitWidth: 160
                            model: page.app.languageLabels
                            currentIndex: page.app.languageIndex
                            onActivated: index => page.app.selectLanguage(index)
                        }
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 1
                        color: page.theme.border
                    }
                    SettingRow {
                        theme: page.theme
                        title: qsTr("日志目录")
                        description: qsTr("日志文件的保存位置")
                        Layout.fillWidth: true
                        AppTextField {
                            theme: page.theme
                            label: qsTr("日志目录")
                            readOnly: true
                            text: page.app.logDir
                            Layout.preferredWidth: 420 - 8 - browse.implicitWidth
                        }
                        AppButton {
                            id: browse
                            theme: page.theme
                            text: qsTr("浏览...")
                            onClicked: page.app.selectLogDir()
                        }
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 1
                        color: page.theme.border
                    }
                    SettingRow {
                        theme: page.theme
                        title: qsTr("版本")
                        description: page.app.updateDescription
                        Layout.fillWidth: true
                        AppButton {
                            objectName: "updateNowButton"
                            theme: page.theme
                            primary: true
                            visible: page.app.updateAvailable
                            text: page.app.updating ? qsTr("更新中...") : qsTr("立即更新")
                            enabled: !page.app.updating
                            onClicked: page.app.startUpdate()
                        }
                        AppButton {
                            objectName: "checkUpdateButton"
                            theme: page.theme
                            text: page.app.checkingUpdate ? qsTr("检查中...") : qsTr("检查更新")
                            enabled: !page.app.checkingUpdate && !page.app.updating
                            onClicked: page.app.checkUpdate(false)
                        }
                    }
                }
            }

            Rectangle {
                objectName: "releaseNotes"
                visible: page.app.releaseNotes.length > 0
                Layout.fillWidth: true
                implicitHeight: notes.implicitHeight + 24
                radius: 12
                color: page.theme.surface
                border.width: 1
                border.color: page.theme.border

                ColumnLayout {
                    id: notes
                    anchors.fill: parent
                    anchors.topMargin: 12
                    anchors.bottomMargin: 12
                    anchors.leftMargin: 14
                    anchors.rightMargin: 14
                    spacing: 4
                    Text {
                        text: qsTr("更新说明")
                        color: page.theme.text
                        font.pixelSize: 12
                        font.bold: true
                    }
                    Text {
                        text: page.app.releaseNotes
                        color: page.theme.mutedText
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 12
                Layout.bottomMargin: 12
                spacing: 8
                Item {
                    Layout.fillWidth: true
                }
                AppButton {
                    theme: page.theme
                    text: qsTr("重置")
                    onClicked: page.app.resetSettings()
                }
                AppButton {
                    objectName: "saveSettingsButton"
                    theme: page.theme
                    primary: true
                    text: qsTr("保存设置")
                    onClicked: page.app.saveSettingsClicked()
                }
            }
        }
    }
}
