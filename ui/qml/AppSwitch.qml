// An on/off switch in the theme's colours.
import QtQuick
import QtQuick.Controls.Basic
import Vex

Switch {
    id: control
    required property Theme theme
    property string label
    Accessible.name: label
    padding: 0
    implicitWidth: 40
    implicitHeight: 22
    focusPolicy: Qt.TabFocus

    indicator: Rectangle {
        implicitWidth: 40
        implicitHeight: 22
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: 11
        color: control.checked ? control.theme.success : control.theme.hoverSurface
        border.width: control.checked ? 0 : 1
        border.color: control.theme.border

        Rectangle {
            x: control.checked ? parent.width - width - 3 : 3
            y: 3
            width: 16
            height: 16
            radius: 8
            color: "#ffffff"
            Behavior on x {
                NumberAnimation { duration: 120 }
            }
        }
    }
    contentItem: Item {}
}
