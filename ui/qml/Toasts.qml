// Transient notifications: each posted notice is shown once, for four seconds.
import QtQuick
import QtQuick.Layouts
import Vex

Column {
    id: toasts
    objectName: "toasts"
    required property AppState app
    readonly property Theme theme: app.theme
    spacing: 8
    z: 100

    ListModel {
        id: shown
    }

    Connections {
        target: toasts.app
        function onNoticePosted(text, type) {
            shown.append({ "text": text, "kind": type });
        }
    }

    Repeater {
        model: shown
        delegate: Rectangle {
            id: toast
            required property int index
            required property string text
            required property string kind
            readonly property color kindColor: kind === "error" ? toasts.theme.danger
                                              : kind === "success" ? toasts.theme.success
                                              : toasts.theme.accent
            width: Math.max(240, row.implicitWidth + 32)
            height: 40
            radius: 10
            color: toasts.theme.background
            border.width: 1
            border.color: toasts.theme.border

            RowLayout {
                id: row
                anchors.centerIn: parent
                spacing: 10
                Rectangle {
                    Layout.preferredWidth: 8
                    Layout.preferredHeight: 8
                    radius: 4
                    color: toast.kindColor
                }
                Text {
                    text: toast.text
                    color: toasts.theme.text
                    font.pixelSize: 13
                }
            }
            Timer {
                interval: 4000
                running: true
                onTriggered: shown.remove(toast.index)
            }
        }
    }
}
