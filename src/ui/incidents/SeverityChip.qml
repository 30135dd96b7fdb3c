import QtQuick
import Ostrelin

// An incident's severity: its label in capitals, in the severity's colour.
Rectangle {
    id: chip
    property string label
    property color tint: Theme.violet
    implicitWidth: text.implicitWidth + 14
    implicitHeight: text.implicitHeight + 6
    radius: height / 2
    color: Theme.faded(chip.tint, 0.14)

    TextLabel {
        id: text
        anchors.centerIn: parent
        text: chip.label
        textFormat: Text.PlainText
        font: Theme.label(10.5)
        color: Theme.readable(chip.tint)
    }
}
