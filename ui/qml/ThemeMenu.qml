// The theme menu under the title bar's theme button: follow the system, light or dark.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vex

Popup {
    id: menu
    objectName: "themeMenu"
    required property AppState app
    readonly property Theme theme: app.theme
    padding: 6
    width: 180 + leftPadding + rightPadding
    // Pressing the theme button itself toggles the menu instead of closing and reopening it.
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
    onClosed: app.themeMenuOpen = false

    Connections {
        target: menu.app
        function onThemeMenuOpenChanged() {
            if (menu.app.themeMenuOpen) menu.open(); else menu.close();
        }
    }

    background: Rectangle {
        radius: 10
        color: menu.theme.background
        border.width: 1
        border.color: menu.theme.border
    }

    contentItem: ColumnLayout {
        spacing: 2

        Repeater {
            model: [
                { mode: "auto", label: "跟随系统", icon: "monitor" },
                { mode: "light", label: "亮色模式", icon: "sun" },
                { mode: "dark", label: "暗黑模式", icon: "moon" }
            ]
            delegate: AbstractButton {
                id: item
                required property var modelData
                Layout.preferredWidth: 180
                hoverEnabled: true
                padding: 0
                topPadding: 7
                bottomPadding: 7
                leftPadding: 9
                rightPadding: 9
                Accessible.name: modelData.label
                onClicked: menu.app.setThemeMode(modelData.mode)

                background: Rectangle {
                    radius: 6
                    color: item.hovered ? menu.theme.surface : "transparent"
                }
                contentItem: RowLayout {
                    spacing: 10
                    Icon {
                        name: item.modelData.icon
                        color: menu.theme.text
                    }
                    Text {
                        text: item.modelData.label
                        color: menu.theme.text
                        font.pixelSize: 13
                        Layout.fillWidth: true
                    }
                    Icon {
                        visible: menu.app.themeMode === item.modelData.mode
                        name: "check"
                        color: menu.theme.accent
                        width: 15
                        height: 15
                    }
                }
            }
        }
    }
}
