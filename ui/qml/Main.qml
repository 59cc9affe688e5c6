// The main window: its own title bar, the sidebar, the current page, the client dialogs on top
// and the transient notifications.
import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import Vex

Window {
    id: root
    required property AppState app
    property bool hasIcon: true
    readonly property Theme theme: app.theme
    width: 1000
    height: 600
    minimumWidth: 1000
    minimumHeight: 600
    title: qsTr("VEX 客户端")
    flags: Qt.Window | Qt.FramelessWindowHint
    color: theme.background

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TitleBar {
            app: root.app
            window: root
            hasIcon: root.hasIcon
            Layout.fillWidth: true
            Layout.preferredHeight: 40
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            Sidebar {
                app: root.app
                Layout.fillHeight: true
                Layout.preferredWidth: 212
            }

            StackLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.topMargin: 24
                Layout.bottomMargin: 24
                Layout.leftMargin: 28
                Layout.rightMargin: 28
                currentIndex: root.app.page >= 0 && root.app.page <= 2 ? root.app.page : 3

                ClientsPage {
                    app: root.app
                }
                LogsPage {
                    app: root.app
                }
                SettingsPage {
                    app: root.app
                }
                Item {}
            }
        }
    }

    ManualDialog {
        app: root.app
    }
    ConfirmDialog {
        app: root.app
    }
    ClearLogsDialog {
        app: root.app
    }
    QuitDialog {
        app: root.app
    }
    Toasts {
        app: root.app
        anchors.top: parent.top
        anchors.topMargin: 52
        anchors.horizontalCenter: parent.horizontalCenter
    }
}
