// The title bar the window draws itself: the draggable icon and title, the theme, project-page
// and settings buttons, the theme menu, and the window's own minimise, maximise and close.
import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import Vex

Rectangle {
    id: bar
    required property AppState app
    required property Window window
    property bool hasIcon: true
    readonly property Theme theme: app.theme
    height: 40
    color: theme.background

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: bar.theme.border
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        // Left group: dragging anywhere in it moves the window.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            DragHandler {
                target: null
                onActiveChanged: if (active) bar.window.startSystemMove()
            }
            TapHandler {
                onDoubleTapped: bar.toggleMaximized()
            }
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                spacing: 8

                Image {
                    visible: bar.hasIcon
                    source: bar.hasIcon ? "qrc:/Vex/icons/app.png" : ""
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: 16
                    sourceSize.width: 32
                    sourceSize.height: 32
                    smooth: true
                }
                Text {
                    text: qsTr("VEX 客户端")
                    color: bar.theme.text
                    font.pixelSize: 12
                    Layout.fillWidth: true
                }
            }
        }

        RowLayout {
            Layout.fillHeight: true
            Layout.leftMargin: 4
            Layout.rightMargin: 8
            spacing: 4

            TitleButton {
                id: themeButton
                objectName: "themeButton"
                theme: bar.theme
                iconName: bar.app.themeMode === "dark" ? "moon"
                          : bar.app.themeMode === "light" ? "sun" : "monitor"
                label: qsTr("切换主题")
                onClicked: bar.app.themeMenuOpen = !bar.app.themeMenuOpen

                ThemeMenu {
                    app: bar.app
                    y: themeButton.height + 6
                    x: themeButton.width - width
                }
            }
            TitleButton {
                theme: bar.theme
                iconName: "github"
                label: qsTr("GitHub 项目地址")
                onClicked: bar.app.openProjectPage()
            }
            TitleButton {
                theme: bar.theme
                iconName: "gear"
                label: qsTr("设置")
                active: bar.app.page === 2
                onClicked: bar.app.navigate(2)
            }

            Rectangle {
                Layout.preferredWidth: 1
                Layout.preferredHeight: 18
                Layout.leftMargin: 4
                Layout.rightMargin: 4
                color: bar.theme.border
            }

            TitleButton {
                theme: bar.theme
                iconName: "minimize"
                label: qsTr("最小化")
                onClicked: bar.window.showMinimized()
            }
            TitleButton {
                theme: bar.theme
                iconName: bar.window.visibility === Window.Maximized ? "restore" : "maximize"
                label: bar.window.visibility === Window.Maximized ? qsTr("还原") : qsTr("最大化")
                onClicked: bar.toggleMaximized()
            }
            TitleButton {
                objectName: "closeButton"
                theme: bar.theme
                iconName: "winclose"
                label: qsTr("关闭")
                hoverColor: "#e5484d"
                iconColor: hovered ? "#ffffff" : bar.theme.text
                onClicked: bar.window.close()
            }
        }
    }

    function toggleMaximized() {
        if (window.visibility === Window.Maximized)
            window.showNormal();
        else
            window.showMaximized();
    }
}
