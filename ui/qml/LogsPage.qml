// The logs page: the run log, narrowed to one profile by the drop-down, following its end.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vex

ColumnLayout {
    id: page
    required property AppState app
    readonly property Theme theme: app.theme
    readonly property LogsModel logs: app.logs
    spacing: 18

    PageHeader {
        theme: page.theme
        title: "日志"
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.fillHeight: true
        radius: 12
        color: page.theme.background
        border.width: 1
        border.color: page.theme.border

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 1
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 12
                Layout.bottomMargin: 12
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                spacing: 8

                ComboBox {
                    id: filter
                    objectName: "logFilter"
                    Accessible.name: "客户端"
                    implicitWidth: 280
                    implicitHeight: 34
                    model: page.logs.filterLabels
                    currentIndex: page.logs.filterIndex
                    font.pixelSize: 13
                    onActivated: index => page.logs.selectFilter(textAt(index))

                    contentItem: Text {
                        leftPadding: 12
                        rightPadding: filter.indicator.width + 8
                        text: filter.displayText
                        font: filter.font
                        color: page.theme.text
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                    }
                    indicator: Icon {
                        x: filter.width - width - 10
                        y: (filter.height - height) / 2
                        name: "chevron"
                        color: page.theme.mutedText
                        width: 14
                        height: 14
                    }
                    background: Rectangle {
                        radius: 8
                        color: filter.hovered ? page.theme.surface : page.theme.background
                        border.width: 1
                        border.color: page.theme.border
                    }
                    delegate: ItemDelegate {
                        id: option
                        required property int index
                        required property string modelData
                        width: ListView.view ? ListView.view.width : 0
                        highlighted: ListView.isCurrentItem
                        contentItem: Text {
                            text: option.modelData
                            color: Ui.theme.text
                            font.pixelSize: 13
                            elide: Text.ElideRight
                        }
                        background: Rectangle {
                            radius: 6
                            color: option.highlighted ? Ui.theme.surface : "transparent"
                        }
                    }
                    popup.background: Rectangle {
                        radius: 8
                        color: page.theme.background
                        border.width: 1
                        border.color: page.theme.border
                    }
                }
                Item {
                    Layout.fillWidth: true
                }
                AppButton {
                    objectName: "toBottomButton"
                    theme: page.theme
                    visible: page.logs.count > 0 && !list.following
                    text: "回到底部"
                    onClicked: list.follow()
                }
                AppButton {
                    objectName: "clearLogsButton"
                    theme: page.theme
                    text: "清空日志"
                    onClicked: page.logs.clearLogs()
                }
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: page.theme.border
            }

            ListView {
                id: list
                objectName: "logList"
                // Following the end: appended entries keep the view at the bottom until the
                // user scrolls up, and again once the view is back at the bottom.
                property bool following: true
                visible: page.logs.count > 0
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.topMargin: 8
                Layout.bottomMargin: 8
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                clip: true
                model: page.logs
                reuseItems: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}

                function follow() {
                    following = true;
                    positionViewAtEnd();
                }
                onCountChanged: if (following) endTimer.restart()
                // Rows of different heights: the list knows its true height only once the rows
                // near the end are made, so a follow positions again until it stops changing.
                onContentHeightChanged: if (following && !moving) endTimer.restart()
                onHeightChanged: if (following) endTimer.restart()

                // Positions at the end once the new rows are laid out.
                Timer {
                    id: endTimer
                    interval: 0
                    onTriggered: list.positionViewAtEnd()
                }
                onMovementEnded: following = atYEnd
                onContentYChanged: if (moving || dragging || (ScrollBar.vertical && ScrollBar.vertical.pressed)) following = atYEnd
                Component.onCompleted: positionViewAtEnd()

                Connections {
                    target: page.logs
                    function onFilterReset() { list.follow(); }
                }

                delegate: RowLayout {
                    id: row
                    required property string line
                    required property string type
                    readonly property color rowColor: type === "error" ? Ui.theme.danger
                                                      : type === "success" ? Ui.theme.success
                                                      : type === "warning" ? Ui.theme.warning
                                                      : Ui.theme.text
                    width: ListView.view.width
                    spacing: 9

                    Rectangle {
                        Layout.preferredWidth: 6
                        Layout.preferredHeight: 6
                        Layout.topMargin: 8
                        Layout.rightMargin: 4
                        Layout.alignment: Qt.AlignTop
                        radius: 3
                        color: row.rowColor
                    }
                    TextEdit {
                        Layout.fillWidth: true
                        Layout.topMargin: 3
                        Layout.bottomMargin: 3
                        text: row.line
                        color: row.rowColor
                        font.pixelSize: 12
                        readOnly: true
                        selectByMouse: true
                        selectionColor: Ui.theme.accent
                        wrapMode: TextEdit.Wrap
                    }
                }
            }

            Item {
                visible: page.logs.count === 0
                Layout.fillWidth: true
                Layout.fillHeight: true
                Text {
                    anchors.centerIn: parent
                    text: "暂无日志记录"
                    color: page.theme.mutedText
                    font.pixelSize: 13
                }
            }
        }
    }
}
