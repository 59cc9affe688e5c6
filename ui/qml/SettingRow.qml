// One row of the settings panel: a title and description on the left, a control on the right.
import QtQuick
import QtQuick.Layouts
import Vex

RowLayout {
    id: row
    required property Theme theme
    property string title
    property string description
    default property alias control: slot.data
    spacing: 16

    ColumnLayout {
        Layout.fillWidth: true
        Layout.topMargin: 14
        Layout.bottomMargin: 14
        Layout.leftMargin: 16
        spacing: 2
        Text {
            text: row.title
            color: row.theme.text
            font.pixelSize: 14
        }
        Text {
            text: row.description
            color: row.theme.mutedText
            font.pixelSize: 12
            Layout.fillWidth: true
            wrapMode: Text.Wrap
        }
    }
    RowLayout {
        id: slot
        Layout.rightMargin: 16
        spacing: 8
    }
}
