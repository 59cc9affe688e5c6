// The confirmation before a profile is deleted.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Vex

Popup {
    id: dialog
    objectName: "confirmDialog"
    required property AppState app
    readonly property Theme theme: app.theme
    readonly property ClientsModel clients: app.clients
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    padding: 22
    width: 360 + leftPadding + rightPadding
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: clients.closeConfirm(false)

    Connections {
        target: dialog.clients
        function onConfirmChanged() {
            if (dialog.clients.confirmOpen && !dialog.opened) dialog.open();
            else if (!dialog.clients.confirmOpen && dialog.opened) dialog.close();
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
            text: qsTr("删除客户端")
            color: dialog.theme.text
            font.pixelSize: 16
            font.bold: true
        }
        Text {
            text: dialog.clients.confirmText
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
                onClicked: dialog.clients.closeConfirm(false)
            }
            AppButton {
                objectName: "confirmDeleteButton"
                theme: dialog.theme
                primary: true
                text: qsTr("删除")
                onClicked: dialog.clients.closeConfirm(true)
            }
        }
    }
}
