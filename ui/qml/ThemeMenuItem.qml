// One entry of the theme menu; the selected mode carries a check mark.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vex

AbstractButton {
    id: item
    required property AppState app
    property string mode
    property string label
    property string iconName
    readonly property Theme theme: app.theme
    Layout.fillWidth: true
    hoverEnabled: true
    topPadding: 7
    bottomPadding: 7
    leftPadding: 9
    rightPadding: 9
    Accessible.name: label
    onClicked: app.setThemeMode(mode)

    background: Rectangle {
        radius: 6
        color: item.hovered ? item.theme.surface : "transparent"
    }
    contentItem: RowLayout {
        spacing: 10
        Icon {
            name: item.iconName
            color: item.theme.text
        }
        Text {
            text: item.label
            color: item.theme.text
            font.pixelSize: 13
            Layout.fillWidth: true
        }
        Icon {
            visible: item.app.themeMode === item.mode
            name: "check"
            color: item.theme.accent
            width: 15
            height: 15
        }
    }
}
