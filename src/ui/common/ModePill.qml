import QtQuick
import Ostrelin

// The shield's mode ("PROTECTION" filled with ink, "OBSERVATION" outlined), wherever it is shown.
Rectangle {
    id: pill
    property string text
    property bool filled: false

    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 6
    radius: height / 2
    color: filled ? Theme.ink : "transparent"
    border.width: filled ? 0 : 1
    border.color: Theme.outline
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Text {
        id: label
        anchors.centerIn: parent
        text: pill.text
        textFormat: Text.PlainText
        font: Theme.code(10.5, Font.DemiBold, 0.8)
        color: pill.filled ? Theme.background : Theme.ink
    }
}
