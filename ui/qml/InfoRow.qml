// One label and value line of a client card.
import QtQuick
import QtQuick.Layouts
import Vex

RowLayout {
    id: info
    required property Theme theme
    property string label
    property string value
    spacing: 10

    Text {
        text: info.label
        color: info.theme.mutedText
        font.pixelSize: 13
        Layout.preferredWidth: 42
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: valueText.implicitHeight + 6
        radius: 5
        color: info.theme.surface
        Text {
            id: valueText
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            verticalAlignment: Text.AlignVCenter
            text: info.value
            color: info.theme.text
            font.pixelSize: 13
            elide: Text.ElideRight
        }
    }
}
