import QtQuick
import Ostrelin

// A figure on one line, shrunk to fit its width, that keeps the height and the baseline of its
// full size: a shrunk figure sits on the same line as its full-size neighbours.
Item {
    id: figure
    property string text
    property real size: 30
    property color color: Theme.ink

    implicitWidth: label.implicitWidth
    implicitHeight: Math.ceil(full.height)

    FontMetrics {
        id: full
        font: Theme.figure(figure.size)
    }
    TextLabel {
        id: label
        objectName: "figureText"
        width: parent.width
        anchors.baseline: parent.top
        anchors.baselineOffset: full.ascent
        text: figure.text
        textFormat: Text.PlainText
        font: Theme.figure(figure.size)
        color: Theme.readable(figure.color)
        wrapMode: Text.NoWrap
        maximumLineCount: 1
        fontSizeMode: Text.HorizontalFit
        minimumPointSize: 6
        minimumPixelSize: 6
    }
}
