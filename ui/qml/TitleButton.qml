// A 30 × 28 icon button of the title bar; `active` draws it highlighted.
import QtQuick
import QtQuick.Controls.Basic
import Vex

AbstractButton {
    id: button
    required property Theme theme
    property string iconName
    property string label
    property bool active: false
    property color iconColor: theme.text
    property color hoverColor: theme.surface
    property real radius: 6
    property real iconSize: 16
    implicitWidth: 30
    implicitHeight: 28
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    Accessible.name: label
    ToolTip.visible: hovered && label.length > 0
    ToolTip.text: label
    ToolTip.delay: 500

    background: Rectangle {
        radius: button.radius
        color: button.active ? button.theme.hoverSurface
                             : (button.hovered ? button.hoverColor : "transparent")
    }
    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            name: button.iconName
            color: button.iconColor
            width: button.iconSize
            height: button.iconSize
        }
    }
}
