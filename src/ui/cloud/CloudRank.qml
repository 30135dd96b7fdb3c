import QtQuick
import QtQuick.Layouts
import Ostrelin

// A ranked list in a panel: each label and its value over a bar filled to its share of the largest.
CloudPanel {
    id: rank
    property var entries: []
    property bool mono: false
    property color tint: Theme.orange

    Repeater {
        model: rank.entries
        delegate: ColumnLayout {
            id: entry
            required property var modelData
            Layout.fillWidth: true
            spacing: 4
            RowLayout {
                Layout.fillWidth: true
                TextLabel {
                    Layout.fillWidth: true
                    text: entry.modelData.label
                    textFormat: Text.PlainText
                    font: rank.mono ? Theme.code(12.5) : Theme.body(14)
                    color: Theme.ink
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
                TextLabel {
                    text: entry.modelData.value
                    textFormat: Text.PlainText
                    font: Theme.body(14, 600)
                    color: Theme.ink
                }
            }
            Rectangle {
                Layout.fillWidth: true
                height: 6
                radius: 3
                color: Theme.raised
                Rectangle {
                    width: parent.width * entry.modelData.fraction
                    height: parent.height
                    radius: 3
                    color: rank.tint
                }
            }
        }
    }
}
