// The sidebar: brand, the two navigation items, the traffic of the running profiles, the
// version pill and the update badge.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vex

Rectangle {
    id: sidebar
    required property AppState app
    readonly property Theme theme: app.theme
    implicitWidth: 212
    color: theme.sidebar

    Rectangle {
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: parent.right
        width: 1
        color: sidebar.theme.border
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: 16
        anchors.bottomMargin: 16
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        spacing: 4

        RowLayout {
            spacing: 10
            Layout.topMargin: 4
            Layout.leftMargin: 6
            Layout.rightMargin: 6
            Layout.bottomMargin: 20

            Rectangle {
                Layout.preferredWidth: 38
                Layout.preferredHeight: 38
                radius: 10
                color: "#111114"
                Icon {
                    anchors.centerIn: parent
                    name: "nodes"
                    color: "#ffffff"
                    width: 22
                    height: 22
                }
            }
            ColumnLayout {
                spacing: 1
                Text {
                    text: "VEX Client"
                    color: sidebar.theme.text
                    font.pixelSize: 16
                    font.bold: true
                }
                Text {
                    text: qsTr("内网穿透客户端")
                    color: sidebar.theme.mutedText
                    font.pixelSize: 11
                }
            }
        }

        NavItem {
            app: sidebar.app
            page: 0
            iconName: "terminal"
            label: qsTr("终端")
            Layout.fillWidth: true
        }
        NavItem {
            app: sidebar.app
            page: 1
            iconName: "logfile"
            label: qsTr("日志")
            Layout.fillWidth: true
        }

        Item {
            Layout.fillHeight: true
        }

        ColumnLayout {
            objectName: "trafficSum"
            visible: sidebar.app.clients.anyRunning
            spacing: 2
            Layout.leftMargin: 6
            Layout.rightMargin: 6
            Layout.bottomMargin: 8
            Layout.fillWidth: true
            Text {
                text: qsTr("流量")
                color: sidebar.theme.mutedText
                font.pixelSize: 11
            }
            Text {
                text: sidebar.app.clients.trafficTotals
                color: sidebar.theme.text
                font.pixelSize: 12
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Text {
                text: sidebar.app.clients.trafficRates
                color: sidebar.theme.mutedText
                font.pixelSize: 11
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Text {
                text: sidebar.app.clients.trafficStreams
                color: sidebar.theme.mutedText
                font.pixelSize: 11
            }
        }

        RowLayout {
            spacing: 8

            Rectangle {
                implicitWidth: versionText.implicitWidth + 20
                implicitHeight: versionText.implicitHeight + 8
                radius: height / 2
                color: sidebar.theme.background
                border.width: 1
                border.color: sidebar.theme.border
                Text {
                    id: versionText
                    anchors.centerIn: parent
                    text: "v" + sidebar.app.version
                    color: sidebar.theme.mutedText
                    font.pixelSize: 11
                }
            }
            TitleButton {
                objectName: "updateBadge"
                visible: sidebar.app.updateAvailable
                theme: sidebar.theme
                implicitWidth: 28
                implicitHeight: 28
                iconName: "download"
                iconColor: sidebar.theme.accent
                iconSize: 15
                radius: 8
                label: qsTr("发现新版本")
                ToolTip.text: qsTr("发现新版本 v%1").arg(sidebar.app.latestVersion)
                onClicked: sidebar.app.navigate(2)
            }
        }
    }
}
