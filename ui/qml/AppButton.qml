// The standard push button and, with `primary`, the emphasised one.
import QtQuick
import QtQuick.Controls.Basic
import Vex

Button {
    id: button
    required property Theme theme
    property bool primary: false
    implicitHeight: 36
    leftPadding: 16
    rightPadding: 16
    hoverEnabled: true
    font.pixelSize: 13
    Accessible.name: text

    contentItem: Text {
        text: button.text
        font: button.font
        color: button.primary ? button.theme.primaryText : button.theme.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: 8
        opacity: button.enabled ? 1 : 0.45
        color: button.primary
               ? (button.down ? Qt.darker(button.theme.primary, 1.2)
                              : button.hovered ? Qt.lighter(button.theme.primary, 1.25) : button.theme.primary)
               : (button.down ? button.theme.hoverSurface
                              : button.hovered ? button.theme.surface : button.theme.background)
        border.width: button.primary ? 0 : 1
        border.color: button.theme.border
    }
}
