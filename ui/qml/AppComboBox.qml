// A drop-down in the theme's colours, its options given as a list of texts.
import QtQuick
import QtQuick.Controls.Basic
import Vex

ComboBox {
    id: box
    required property Theme theme
    property string label
    Accessible.name: label
    implicitHeight: 34
    font.pixelSize: 13

    contentItem: Text {
        leftPadding: 12
        rightPadding: box.indicator.width + 8
        text: box.displayText
        font: box.font
        color: box.theme.text
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    indicator: Icon {
        x: box.width - width - 10
        y: (box.height - height) / 2
        name: "chevron"
        color: box.theme.mutedText
        width: 14
        height: 14
    }
    background: Rectangle {
        radius: 8
        color: box.hovered ? box.theme.surface : box.theme.background
        border.width: 1
        border.color: box.theme.border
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
        color: box.theme.background
        border.width: 1
        border.color: box.theme.border
    }
}
