// One navigation item of the sidebar.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vex

AbstractButton {
    id: item
    required property AppState app
    property int page
    property string iconName
    property string label
    readonly property Theme theme: app.theme
    readonly property bool current: app.page === page
    hoverEnabled: true
    topPadding: 9
    bottomPadding: 9
    leftPadding: 12
    rightPadding: 12
    Accessible.name: label
    onClicked: app.navigate(page)

    background: Rectangle {
        radius: 9
        color: item.current ? item.theme.hoverSurface
                            : item.hovered ? item.theme.surface : "transparent"
    }
    contentItem: RowLayout {
        spacing: 10
        Icon {
            name: item.iconName
            color: item.theme.text
            width: 17
            height: 17
        }
        Text {
            text: item.label
            color: item.theme.text
            font.pixelSize: 14
            Layout.fillWidth: true
        }
    }
}
