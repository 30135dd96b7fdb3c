import QtQuick
import Ostrelin

// A hairline pill that opens a panel large, or closes it again.
ButtonBase {
    id: button
    property bool open: false

    implicitHeight: 30
    implicitWidth: contentItem.implicitWidth + 24
    text: open ? Host.collapseLabel : Host.expandLabel

    background: Rectangle {
        radius: height / 2
        color: button.hoverFill
        border.width: 1
        border.color: Theme.controlBorder
        FocusRing { target: button }
    }
    contentItem: Item {
        implicitWidth: children[0].implicitWidth
        Row {
            anchors.centerIn: parent
            spacing: 6
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                textFormat: Text.PlainText
                font: Theme.code(11, Font.Medium)
                color: Theme.ink
            }
            Text {
                visible: button.open
                anchors.verticalCenter: parent.verticalCenter
                text: "\u2715"
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.ink
            }
        }
    }
}
