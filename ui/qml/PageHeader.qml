// The heading at the top of each page: a title and an optional subtitle.
import QtQuick
import QtQuick.Layouts
import Vex

ColumnLayout {
    id: header
    required property Theme theme
    property string title
    property string subtitle
    spacing: 4

    Text {
        text: header.title
        color: header.theme.text
        font.pixelSize: 26
        font.bold: true
    }
    Text {
        visible: header.subtitle.length > 0
        text: header.subtitle
        color: header.theme.mutedText
        font.pixelSize: 13
    }
}
