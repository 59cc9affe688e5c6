// The confirmation of "退出" while tunnels are connected, with "不再询问".
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Vex

Popup {
    id: dialog
    objectName: "quitDialog"
    required property AppState app
    readonly property Theme theme: app.theme
    readonly property ShellPrompts prompts: app.prompts
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    padding: 22
    width: 360 + leftPadding + rightPadding
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: prompts.closeQuitConfirm(false, false)
    onOpened: dontAsk.checked = false

    Connections {
        target: dialog.prompts
        function onQuitConfirmChanged() {
            if (dialog.prompts.quitConfirmOpen && !dialog.opened) dialog.open();
            else if (!dialog.prompts.quitConfirmOpen && dialog.opened) dialog.close();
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
            text: qsTr("退出客户端")
            color: dialog.theme.text
            font.pixelSize: 16
            font.bold: true
        }
        Text {
            text: dialog.prompts.quitConfirmText
            color: dialog.theme.text
            font.pixelSize: 13
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        CheckBox {
            id: dontAsk
            objectName: "dontAskAgain"
            text: qsTr("不再询问")
            font.pixelSize: 13
            contentItem: Text {
                leftPadding: dontAsk.indicator.width + 8
                text: dontAsk.text
                font: dontAsk.font
                color: dialog.theme.text
                verticalAlignment: Text.AlignVCenter
            }
            indicator: Rectangle {
                implicitWidth: 18
                implicitHeight: 18
                x: dontAsk.leftPadding
                y: (dontAsk.height - height) / 2
                radius: 4
                color: dontAsk.checked ? dialog.theme.primary : dialog.theme.background
                border.width: 1
                border.color: dontAsk.checked ? dialog.theme.primary : dialog.theme.border
                Icon {
                    anchors.centerIn: parent
                    visible: dontAsk.checked
                    name: "check"
                    color: dialog.theme.primaryText
                    width: 13
                    height: 13
                }
            }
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
                onClicked: dialog.prompts.closeQuitConfirm(false, false)
            }
            AppButton {
                objectName: "confirmQuitButton"
                theme: dialog.theme
                primary: true
                text: qsTr("退出")
                onClicked: dialog.prompts.closeQuitConfirm(true, dontAsk.checked)
            }
        }
    }
}
