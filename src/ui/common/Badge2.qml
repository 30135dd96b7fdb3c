import QtQuick
import Ostrelin

// A pill tinted with its colour, the text in capitals.
Rectangle {
    id: badge
    property string text
    property color tint: Theme.grey

    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 6
    radius: height / 2
    color: Theme.faded(tint, 0.14)

    TextLabel {
        id: label
        objectName: "badgeText"
        anchors.centerIn: parent
        text: Theme.upper(badge.text)
        textFormat: Text.PlainText
        font: Theme.code(10.5, Font.DemiBold, 0.8)
        color: Theme.readable(badge.tint)
    }
}
