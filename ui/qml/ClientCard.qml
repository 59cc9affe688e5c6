// One profile as a card: name and state, address (with a copy button), masked key, TLS and the
// pinned certificate, its traffic while connected, the last error and its reason while it runs,
// and the switch that starts and stops it.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vex

Rectangle {
    id: card
    required property AppState app
    required property int index
    required property string clientId
    required property string displayName
    required property string addr
    required property string maskedKey
    required property string tlsText
    required property string status
    required property string statusText
    required property string errorText
    required property bool switchOn
    required property string reasonText
    required property string pillState
    required property string trafficText
    required property string fingerprint
    readonly property Theme theme: app.theme
    readonly property ClientsModel clients: app.clients
    readonly property real labelWidth: Math.max(addrRow.labelImplicitWidth,
                                                keyRow.labelImplicitWidth,
                                                tlsRow.labelImplicitWidth,
                                                certRow.labelImplicitWidth)
    objectName: "card:" + displayName
    implicitHeight: column.implicitHeight + 2
    radius: 12
    color: theme.background
    border.width: 1
    border.color: theme.border

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 1
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 14
            Layout.bottomMargin: 14
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            spacing: 8

            Text {
                objectName: "name:" + card.displayName
                text: card.displayName
                color: card.theme.text
                font.pixelSize: 16
                font.bold: true
                elide: Text.ElideRight
                // Shrinks (elided) to leave room for the state and the buttons. Rounded up: the
                // layout hands out whole pixels, and a fraction short would elide a name that fits.
                Layout.fillWidth: true
                Layout.maximumWidth: Math.ceil(implicitWidth)
                HoverHandler {
                    id: nameHover
                }
                ToolTip.visible: nameHover.hovered && truncated
                ToolTip.text: card.displayName
                ToolTip.delay: 500
            }
            StatusPill {
                objectName: "status:" + card.displayName
                theme: card.theme
                status: card.pillState
                text: card.statusText
            }
            Item {
                Layout.fillWidth: true
            }
            TitleButton {
                theme: card.theme
                implicitWidth: 26
                implicitHeight: 26
                iconName: "pencil"
                iconSize: 14
                iconColor: card.theme.mutedText
                label: qsTr("编辑")
                onClicked: card.clients.openEditDialog(card.index)
            }
            TitleButton {
                objectName: "delete:" + card.displayName
                theme: card.theme
                implicitWidth: 26
                implicitHeight: 26
                iconName: "close"
                iconSize: 13
                iconColor: card.theme.mutedText
                label: qsTr("删除")
                onClicked: card.clients.askRemove(card.index)
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: card.theme.border
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 14
            Layout.bottomMargin: 14
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            spacing: 8

            RowLayout {
                Layout.fillWidth: true
                spacing: 4
                InfoRow {
                    id: addrRow
                    objectName: "addr:" + card.displayName
                    theme: card.theme
                    labelWidth: card.labelWidth
                    label: qsTr("地址")
                    value: card.addr
                    Layout.fillWidth: true
                }
                TitleButton {
                    objectName: "copyAddr:" + card.displayName
                    theme: card.theme
                    implicitWidth: 24
                    implicitHeight: 24
                    iconName: "copy"
                    iconSize: 13
                    iconColor: card.theme.mutedText
                    label: qsTr("复制地址")
                    onClicked: card.clients.copyAddress(card.index)
                }
            }
            InfoRow {
                id: keyRow
                theme: card.theme
                labelWidth: card.labelWidth
                label: qsTr("密钥")
                value: card.maskedKey
                Layout.fillWidth: true
            }
            InfoRow {
                id: tlsRow
                theme: card.theme
                labelWidth: card.labelWidth
                label: "TLS"
                value: card.tlsText
                Layout.fillWidth: true
            }
            InfoRow {
                objectName: "fingerprint:" + card.displayName
                id: certRow
                visible: card.fingerprint.length > 0
                theme: card.theme
                labelWidth: card.labelWidth
                label: qsTr("证书")
                value: card.fingerprint
                Layout.fillWidth: true
                HoverHandler {
                    id: fingerprintHover
                }
                ToolTip.visible: fingerprintHover.hovered
                ToolTip.text: card.fingerprint
            }
            Text {
                visible: card.errorText.length > 0
                text: card.errorText
                color: card.theme.warning
                font.pixelSize: 12
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Text {
                objectName: "traffic:" + card.displayName
                visible: card.trafficText.length > 0
                text: card.trafficText
                color: card.theme.mutedText
                font.pixelSize: 12
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Text {
                objectName: "reason:" + card.displayName
                visible: card.reasonText.length > 0
                text: card.reasonText
                color: card.pillState === "error" ? card.theme.danger : card.theme.mutedText
                font.pixelSize: 12
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        Item {
            Layout.fillHeight: true
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: card.theme.border
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 10
            Layout.bottomMargin: 10
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            spacing: 10

            Item {
                Layout.fillWidth: true
            }
            AppSwitch {
                objectName: "switch:" + card.displayName
                theme: card.theme
                label: qsTr("连接")
                checked: card.switchOn
                onToggled: {
                    const start = checked;
                    // The profile's state decides what the switch shows, not the click.
                    checked = Qt.binding(() => card.switchOn);
                    card.clients.toggleClient(card.index, start);
                }
            }
        }
    }
}
