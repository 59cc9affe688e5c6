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

    property int nextId: 0

    ListModel {
        id: shown
    }

    function dismiss(uid) {
        for (let i = 0; i < shown.count; ++i) {
            if (shown.get(i).uid === uid) {
                shown.remove(i);
                return;
            }
        }
    }

    Connections {
        target: toasts.app
        function onNoticePosted(text, type) {
            shown.append({ "text": text, "kind": type, "uid": toasts.nextId++ });
        }
    }

    Repeater {
        model: shown
        onItemAdded: (index, item) => {
            const uid = shown.get(index).uid;
            item.expired.connect(() => toasts.dismiss(uid));
        }
        delegate: Rectangle {
            id: toast
            required property int index
            required property string text
            required property string kind
            signal expired
            readonly property color kindColor: kind === "error" ? Ui.theme.danger
                                              : kind === "success" ? Ui.theme.success
                                              : Ui.theme.accent
            width: Math.max(240, row.implicitWidth + 32)
            height: 40
            radius: 10
            color: Ui.theme.background
            border.width: 1
            border.color: Ui.theme.border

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
                    color: Ui.theme.text
                    font.pixelSize: 13
                }
            }
            Timer {
                interval: 4000
                running: true
                onTriggered: toast.expired()
            }
        }
    }
}
