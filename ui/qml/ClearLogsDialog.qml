// Asked when the log is cleared while a profile's filter is set: clear only that profile's
// entries, or all of them.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Vex

Popup {
    id: dialog
    objectName: "clearLogsDialog"
    required property AppState app
    readonly property Theme theme: app.theme
    readonly property LogsModel logs: app.logs
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    padding: 22
    width: 380 + leftPadding + rightPadding
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: logs.closeClearScope()

    Connections {
        target: dialog.logs
        function onClearScopeChanged() {
            if (dialog.logs.clearScopeOpen && !dialog.opened) dialog.open();
            else if (!dialog.logs.clearScopeOpen && dialog.opened) dialog.close();
        }
    }

    T.Overlay.modal: Rectangle {
        color: Ui.theme.backdrop
    }
    background: Rectangle {
        radius: 14
        color: dialog.theme.background
        border.width: 1
        border.color: dialog.theme.border
    }

    ColumnLayout {
        width: parent.width
        spacing: 14

        Text {
            text: qsTr("清空日志")
            color: dialog.theme.text
            font.pixelSize: 16
            font.bold: true
        }
        Text {
            text: qsTr("只清空 %1 的日志，还是清空全部日志？").arg(dialog.logs.filter)
            color: dialog.theme.text
            font.pixelSize: 13
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Item {
                Layout.fillWidth: true
            }
            AppButton {
                theme: dialog.theme
                text: qsTr("取消")
                onClicked: dialog.logs.closeClearScope()
            }
            AppButton {
                objectName: "clearAllLogsButton"
                theme: dialog.theme
                text: qsTr("清空全部")
                onClicked: dialog.logs.clearLogs()
            }
            AppButton {
                objectName: "clearProfileLogsButton"
                theme: dialog.theme
                primary: true
                text: qsTr("仅清空此客户端")
                onClicked: dialog.logs.clearFilteredProfile()
            }
        }
    }
}
