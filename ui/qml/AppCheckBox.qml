// A check box in the theme's colours.
import QtQuick
import QtQuick.Controls.Basic
import Vex

CheckBox {
    id: box
    required property Theme theme
    font.pixelSize: 13
    contentItem: Text {
        leftPadding: box.indicator.width + 8
        text: box.text
        font: box.font
        color: box.theme.text
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
    }
    indicator: Rectangle {
        implicitWidth: 18
        implicitHeight: 18
        x: box.leftPadding
        y: (box.height - height) / 2
        radius: 4
        color: box.checked ? box.theme.primary : box.theme.background
        border.width: 1
        border.color: box.checked ? box.theme.primary : box.theme.border
        Icon {
            anchors.centerIn: parent
            visible: box.checked
            name: "check"
            color: box.theme.primaryText
            width: 13
            height: 13
        }
    }
}
