// A profile's state as a dot and a word.
import QtQuick
import QtQuick.Layouts
import Vex

Rectangle {
    id: pill
    required property Theme theme
    property string status
    property string text
    implicitWidth: row.implicitWidth + 18
    implicitHeight: row.implicitHeight + 6
    radius: height / 2
    color: theme.surface

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 6
        Rectangle {
            Layout.preferredWidth: 7
            Layout.preferredHeight: 7
            radius: 4
            color: pill.status === "connected" ? pill.theme.success
                   : pill.status === "connecting" ? pill.theme.warning
                   : pill.status === "error" ? pill.theme.danger : pill.theme.mutedText
        }
        Text {
            text: pill.text
            color: pill.theme.mutedText
            font.pixelSize: 12
        }
    }
}
