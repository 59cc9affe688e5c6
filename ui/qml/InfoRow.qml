// One label and value line of a client card. The value is elided to the card's width, shows
// whole in a tool tip, and can be selected and copied: pressing it puts the whole text in a
// read-only input, which scrolls within the box while selecting.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vex

RowLayout {
    id: info
    required property Theme theme
    property string label
    property string value
    // The card gives every row the width of its widest label, so the values line up in any
    // language.
    readonly property real labelImplicitWidth: labelText.implicitWidth
    property real labelWidth: 42
    spacing: 10

    Text {
        id: labelText
        text: info.label
        color: info.theme.mutedText
        font.pixelSize: 13
        Layout.preferredWidth: info.labelWidth
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: valueText.implicitHeight + 6
        radius: 5
        color: info.theme.surface
        clip: true
        ToolTip.visible: valueHover.hovered && valueText.truncated
        ToolTip.text: info.value
        ToolTip.delay: 500

        HoverHandler {
            id: valueHover
        }
        TextInput {
            id: valueInput
            objectName: "valueInput"
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            verticalAlignment: TextInput.AlignVCenter
            text: info.value
            readOnly: true
            selectByMouse: true
            selectionColor: info.theme.accent
            font.pixelSize: 13
            // Drawn only while it is being used; the elided text stands in for it otherwise.
            color: activeFocus ? info.theme.text : "transparent"
            selectedTextColor: info.theme.background
            onActiveFocusChanged: if (!activeFocus) deselect()
        }
        Text {
            id: valueText
            visible: !valueInput.activeFocus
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
