import QtQuick
import QtQuick.Controls.Basic
import Ostrelin

// The live events, newest first, one row per event under dividers, at most 1000 wide.
Item {
    id: live
    property var model: null
    property string emptyText

    Text {
        objectName: "liveEmpty"
        anchors.centerIn: parent
        visible: !live.model || live.model.count === 0
        text: live.emptyText
        textFormat: Text.PlainText
        font: Theme.body(15)
        color: Theme.secondaryText
    }

    ListView {
        id: list
        objectName: "liveRows"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 1000)
        clip: true
        visible: count > 0
        model: live.model
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ThemedScrollBar {}

        delegate: Rectangle {
            id: row
            required property int index
            required property string severity
            required property color severityColor
            required property string title
            required property string detail
            required property bool critical

            width: ListView.view.width
            height: content.implicitHeight + 24
            color: critical ? Theme.faded(Theme.red, 0.08) : "transparent"

            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.hairline
            }

            Row {
                id: content
                x: 16
                y: 12
                width: parent.width - 32
                Text {
                    width: 70
                    text: row.severity
                    textFormat: Text.PlainText
                    font: Theme.code(10, Font.DemiBold, 0.8)
                    color: row.severityColor
                    elide: Text.ElideRight
                    topPadding: 3
                }
                Column {
                    width: parent.width - 70
                    spacing: 3
                    Text {
                        width: parent.width
                        text: row.title
                        textFormat: Text.PlainText
                        font: Theme.body(15, Font.Medium)
                        color: Theme.ink
                        elide: Text.ElideRight
                    }
                    Text {
                        width: parent.width
                        visible: text.length > 0
                        text: row.detail
                        textFormat: Text.PlainText
                        font: Theme.code(12)
                        color: Theme.secondaryText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                }
            }
        }
    }
}
