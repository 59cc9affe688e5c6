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

    ColumnLayout {
        width: parent.width
        spacing: 2

        ThemeMenuItem {
            app: menu.app
            mode: "auto"
            label: qsTr("跟随系统")
            iconName: "monitor"
        }
        ThemeMenuItem {
            app: menu.app
            mode: "light"
            label: qsTr("亮色模式")
            iconName: "sun"
        }
        ThemeMenuItem {
            app: menu.app
            mode: "dark"
            label: qsTr("暗黑模式")
            iconName: "moon"
        }
    }
}
