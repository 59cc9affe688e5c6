// The add/edit dialog of a profile.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Vex

Popup {
    id: dialog
    objectName: "manualDialog"
    required property AppState app
    readonly property Theme theme: app.theme
    readonly property ClientsModel clients: app.clients
    readonly property bool adding: clients.editingIndex < 0
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    padding: 22
    width: 420 + leftPadding + rightPadding
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onOpened: nameField.forceActiveFocus()
    onClosed: clients.closeDialog()

    Connections {
        target: dialog.clients
        function onDialogChanged() {
            if (dialog.clients.manualOpen && !dialog.opened) dialog.open();
            else if (!dialog.clients.manualOpen && dialog.opened) dialog.close();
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
        spacing: 12

        Text {
            text: dialog.adding ? qsTr("手工添加客户端") : qsTr("编辑客户端")
            color: dialog.theme.text
            font.pixelSize: 16
            font.bold: true
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            Text {
                text: qsTr("名称")
                color: dialog.theme.text
                font.pixelSize: 13
            }
            AppTextField {
                id: nameField
                objectName: "nameField"
                theme: dialog.theme
                label: qsTr("名称")
                placeholderText: qsTr("例如: test")
                text: dialog.clients.manualName
                onTextEdited: dialog.clients.manualName = text
                Layout.fillWidth: true
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            Text {
                text: qsTr("连接地址")
                color: dialog.theme.text
                font.pixelSize: 13
            }
            AppTextField {
                objectName: "addrField"
                theme: dialog.theme
                label: qsTr("连接地址")
                placeholderText: qsTr("例如: 127.0.0.1:8024")
                text: dialog.clients.manualAddr
                onTextEdited: dialog.clients.manualAddr = text
                Layout.fillWidth: true
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            Text {
                text: qsTr("密钥")
                color: dialog.theme.text
                font.pixelSize: 13
            }
            AppTextField {
                id: keyField
                objectName: "keyField"
                theme: dialog.theme
                label: qsTr("密钥")
                placeholderText: qsTr("例如: 3f9a2c7e1b")
                text: dialog.clients.manualKey
                onTextEdited: dialog.clients.manualKey = text
                echoMode: dialog.clients.keyShown ? TextInput.Normal : TextInput.Password
                rightPadding: keyToggle.width + 12
                Layout.fillWidth: true

                TitleButton {
                    id: keyToggle
                    objectName: "keyToggle"
                    theme: dialog.theme
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: dialog.clients.keyShown ? "eyeoff" : "eye"
                    iconSize: 15
                    iconColor: dialog.theme.mutedText
                    label: dialog.clients.keyShown ? qsTr("隐藏密钥") : qsTr("显示密钥")
                    onClicked: dialog.clients.keyShown = !dialog.clients.keyShown
                }
            }
        }
        AppCheckBox {
            theme: dialog.theme
            text: qsTr("启用 TLS")
            checked: dialog.clients.manualTLS
            onToggled: dialog.clients.manualTLS = checked
        }
        // Shown only while the server presents another certificate than the pinned one.
        AppCheckBox {
            objectName: "acceptCertificate"
            visible: dialog.clients.manualNewFingerprint.length > 0
            theme: dialog.theme
            text: qsTr("服务器证书已变更，接受新证书 %1").arg(dialog.clients.manualNewFingerprint)
            checked: dialog.clients.manualAcceptCertificate
            onToggled: dialog.clients.manualAcceptCertificate = checked
            Layout.fillWidth: true
        }
        Text {
            objectName: "manualError"
            visible: dialog.clients.manualErr.length > 0
            text: dialog.clients.manualErr
            color: dialog.theme.danger
            font.pixelSize: 12
            Layout.fillWidth: true
            wrapMode: Text.Wrap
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
                onClicked: dialog.clients.closeDialog()
            }
            AppButton {
                objectName: "submitButton"
                theme: dialog.theme
                primary: true
                text: dialog.adding ? qsTr("确定") : qsTr("保存")
                onClicked: dialog.clients.submitManualAdd()
            }
        }
    }
}
