// The logs page: the run log, narrowed by profile, level and search (matches marked),
// following its end; rows can be picked and copied, the shown lines exported, the log folder
// opened, and the log cleared for one profile or all.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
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
        title: qsTr("日志")
    }

    FileDialog {
        id: exportDialog
        title: qsTr("导出日志")
        fileMode: FileDialog.SaveFile
        currentFolder: page.app.logFolderUrl()
        selectedFile: page.app.logExportSuggestion()
        nameFilters: [qsTr("文本文件 (*.txt)"), qsTr("所有文件 (*)")]
        onAccepted: page.logs.exportTo(selectedFile)
    }
    Shortcut {
        sequence: "Ctrl+C"
        enabled: page.logs.selectedCount > 0
        onActivated: page.logs.copySelection()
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

                AppComboBox {
                    id: filter
                    objectName: "logFilter"
                    theme: page.theme
                    label: qsTr("客户端")
                    implicitWidth: 220
                    model: page.logs.filterLabels
                    currentIndex: page.logs.filterIndex
                    onActivated: index => page.logs.selectFilter(textAt(index))
                }
                AppComboBox {
                    objectName: "logLevel"
                    theme: page.theme
                    label: qsTr("级别")
                    implicitWidth: 170
                    model: page.logs.levelLabels
                    currentIndex: page.logs.levelIndex
                    onActivated: index => page.logs.selectLevel(index)
                }
                AppTextField {
                    objectName: "logSearch"
                    theme: page.theme
                    label: qsTr("搜索日志")
                    placeholderText: qsTr("搜索日志")
                    implicitHeight: 34
                    Layout.fillWidth: true
                    text: page.logs.search
                    onTextEdited: page.logs.search = text
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.bottomMargin: 12
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                spacing: 8

                Text {
                    visible: page.logs.selectedCount > 0
                    text: qsTr("已选 %n 行", "", page.logs.selectedCount)
                    color: page.theme.mutedText
                    font.pixelSize: 12
                }
                Item {
                    Layout.fillWidth: true
                }
                AppButton {
                    objectName: "toBottomButton"
                    theme: page.theme
                    visible: page.logs.count > 0 && !list.following
                    text: qsTr("回到底部")
                    onClicked: list.follow()
                }
                AppButton {
                    objectName: "copyLogsButton"
                    theme: page.theme
                    enabled: page.logs.selectedCount > 0
                    text: qsTr("复制")
                    onClicked: page.logs.copySelection()
                }
                AppButton {
                    objectName: "exportLogsButton"
                    theme: page.theme
                    text: qsTr("导出日志")
                    onClicked: exportDialog.open()
                }
                AppButton {
                    objectName: "openLogFolderButton"
                    theme: page.theme
                    text: qsTr("打开日志目录")
                    onClicked: page.app.openLogFolder()
                }
                AppButton {
                    objectName: "clearLogsButton"
                    theme: page.theme
                    text: qsTr("清空日志")
                    onClicked: page.logs.requestClear()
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

                delegate: Rectangle {
                    id: row
                    required property int index
                    required property string line
                    required property string richLine
                    required property string type
                    required property bool selected
                    readonly property color rowColor: type === "error" ? Ui.theme.danger
                                                      : type === "success" ? Ui.theme.success
                                                      : type === "warning" ? Ui.theme.warning
                                                      : Ui.theme.text
                    width: ListView.view.width
                    implicitHeight: rowLayout.implicitHeight
                    radius: 4
                    color: selected ? Ui.theme.surface : "transparent"

                    RowLayout {
                        id: rowLayout
                        anchors.left: parent.left
                        anchors.right: parent.right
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
                            textFormat: Ui.app.logs.highlighting ? TextEdit.RichText : TextEdit.PlainText
                            text: Ui.app.logs.highlighting ? row.richLine : row.line
                            color: row.rowColor
                            font.pixelSize: 12
                            readOnly: true
                            selectByMouse: true
                            selectionColor: Ui.theme.accent
                            wrapMode: TextEdit.Wrap
                        }
                    }
                    // Rows are picked with Ctrl or Shift held, or by their dot; a plain press
                    // on the text goes on to the text, which selects characters.
                    MouseArea {
                        anchors.fill: parent
                        onPressed: mouse => {
                            const picking = (mouse.modifiers & (Qt.ControlModifier | Qt.ShiftModifier)) !== 0
                                            || mouse.x < 20;
                            mouse.accepted = picking;
                            if (picking) Ui.app.logs.selectRow(row.index, mouse.modifiers);
                        }
                    }
                }
            }

            Item {
                visible: page.logs.count === 0
                Layout.fillWidth: true
                Layout.fillHeight: true
                Text {
                    anchors.centerIn: parent
                    text: qsTr("暂无日志记录")
                    color: page.theme.mutedText
                    font.pixelSize: 13
                }
            }
        }
    }
}
