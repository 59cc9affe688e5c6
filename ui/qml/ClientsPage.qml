// The clients page: the quick-start command row and the grid of profile cards.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vex

ColumnLayout {
    id: page
    required property AppState app
    readonly property Theme theme: app.theme
    readonly property ClientsModel clients: app.clients
    spacing: 18

    PageHeader {
        theme: page.theme
        title: qsTr("终端")
        subtitle: qsTr("管理你的内网穿透客户端连接")
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 10

        AppTextField {
            objectName: "commandInput"
            theme: page.theme
            label: qsTr("快捷启动命令")
            placeholderText: qsTr("粘贴 Base64 快捷启动命令")
            text: page.clients.command
            onTextEdited: page.clients.command = text
            onAccepted: page.clients.addFromCommand()
            implicitHeight: 42
            Layout.fillWidth: true
        }
        AppButton {
            objectName: "connectButton"
            theme: page.theme
            primary: true
            text: qsTr("连接")
            enabled: page.clients.canConnect
            implicitHeight: 42
            onClicked: page.clients.addFromCommand()
        }
        AppButton {
            objectName: "manualButton"
            theme: page.theme
            text: qsTr("手工添加")
            implicitHeight: 42
            onClicked: page.clients.openAddDialog()
        }
    }

    ScrollView {
        id: scroll
        visible: page.clients.count > 0
        Layout.fillWidth: true
        Layout.fillHeight: true
        contentWidth: availableWidth
        clip: true

        GridLayout {
            objectName: "cardGrid"
            width: scroll.availableWidth
            columns: 2
            rowSpacing: 16
            columnSpacing: 16

            Repeater {
                model: page.clients
                delegate: ClientCard {
                    // One cell of the two columns, whatever the card holds and however many
                    // cards there are.
                    readonly property real cellWidth: parent ? (parent.width - 16) / 2 : 0
                    app: Ui.app
                    Layout.preferredWidth: cellWidth
                    Layout.maximumWidth: cellWidth
                    Layout.fillHeight: true
                }
            }
        }
    }

    Item {
        visible: page.clients.count === 0
        Layout.fillWidth: true
        Layout.fillHeight: true

        Column {
            anchors.centerIn: parent
            spacing: 10

            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "nodes"
                color: page.theme.mutedText
                opacity: 0.5
                width: 42
                height: 42
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("暂无客户端")
                color: page.theme.mutedText
                font.pixelSize: 16
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("粘贴 Base64 格式的快捷命令并点击连接即可添加")
                color: page.theme.mutedText
                font.pixelSize: 12
            }
        }
    }
}
