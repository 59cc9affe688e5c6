// A line icon of ui/icons drawn in `color` (the stroke colour of the drawing).
import QtQuick

Image {
    id: icon
    property string name
    property color color: "black"
    width: 16
    height: 16
    sourceSize.width: Math.ceil(width * Screen.devicePixelRatio)
    sourceSize.height: Math.ceil(height * Screen.devicePixelRatio)
    source: name.length > 0 ? "image://icon/" + name + "/" + String(color).substring(1) : ""
    smooth: true
    fillMode: Image.PreserveAspectFit
}
