// A one-line text input in the theme's colours.
import QtQuick
import QtQuick.Controls.Basic
import Vex

TextField {
    id: field
    required property Theme theme
    property string label
    Accessible.name: label
    implicitHeight: 36
    font.pixelSize: 13
    color: theme.text
    placeholderTextColor: theme.mutedText
    selectionColor: theme.accent
    selectedTextColor: "#ffffff"
    leftPadding: 12
    rightPadding: 12
    selectByMouse: true

    background: Rectangle {
        radius: 8
        color: field.readOnly ? field.theme.surface : field.theme.background
        border.width: 1
        border.color: field.activeFocus ? field.theme.accent : field.theme.border
    }
}
