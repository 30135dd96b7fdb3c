import QtQuick
import Ostrelin

// A section's small heading: an orange dot, then the text in capitals, then an optional element.
Row {
    id: eyebrow
    property string text
    default property alias trailing: tail.data
    spacing: 0

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: 7
        height: 7
        radius: 3.5
        color: Theme.orange
    }
    Item { width: 10; height: 1 }
    Heading {
        objectName: "eyebrowText"
        anchors.verticalCenter: parent.verticalCenter
        text: Theme.upper(eyebrow.text)
        textFormat: Text.PlainText
        font: Theme.label()
        lineHeight: Theme.labelLineHeight
        color: Theme.secondaryText
    }
    Row {
        id: tail
        anchors.verticalCenter: parent.verticalCenter
        leftPadding: children.length > 0 ? 8 : 0
        spacing: 6
    }
}
