import QtQuick
import QtQuick.Controls.Basic
import Ostrelin

// A hairline pill that opens a panel large, or closes it again.
AbstractButton {
    id: button
    property bool open: false

    implicitHeight: 30
    implicitWidth: row.implicitWidth + 24
    focusPolicy: Qt.StrongFocus
    Accessible.name: label.text
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: Rectangle {
        radius: height / 2
        color: button.down ? Theme.raised : "transparent"
        border.width: 1
        border.color: Theme.hairline
        FocusRing { target: button }
    }
    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            Text {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                text: button.open ? Host.collapseLabel : Host.expandLabel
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
