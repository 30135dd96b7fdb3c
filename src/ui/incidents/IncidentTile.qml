import QtQuick
import QtQuick.Layouts
import Ostrelin

// One incident as a list row: its title, its severity and details, its next notice; the whole row
// opens it.
RowItem {
    id: tileRow
    /// A map from the controller: title, severity, severityColor, meta, next, nextLate.
    property var tile: ({})
    text: tile.title ?? ""
    // What the row shows: the title, the severity, the details and the next notice (late or not).
    accessibleName: [tile.title, tile.severity, tile.meta, tile.next].filter(t => t && t.length > 0).join(", ")
    leftPadding: 4
    rightPadding: 4

    contentItem: RowLayout {
        spacing: 10
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            TextLabel {
                Layout.fillWidth: true
                text: tileRow.tile.title ?? ""
                textFormat: Text.PlainText
                font: Theme.body(15, Font.Medium)
                color: Theme.ink
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                SeverityChip {
                    label: tileRow.tile.severity ?? ""
                    tint: tileRow.tile.severityColor ?? Theme.violet
                }
                TextLabel {
                    Layout.fillWidth: true
                    text: tileRow.tile.meta ?? ""
                    textFormat: Text.PlainText
                    font: Theme.code(11.5)
                    color: Theme.secondaryText
                    elide: Text.ElideRight
                }
            }
            TextLabel {
                Layout.fillWidth: true
                visible: text.length > 0
                text: tileRow.tile.next ?? ""
                textFormat: Text.PlainText
                font: Theme.body(12.5, (tileRow.tile.nextLate ?? false) ? Font.DemiBold : Font.Normal)
                color: (tileRow.tile.nextLate ?? false) ? Theme.readable(Theme.red) : Theme.secondaryText
                elide: Text.ElideRight
            }
        }
        TextLabel {
            text: "\u203a"
            textFormat: Text.PlainText
            font: Theme.body(22)
            color: Theme.secondaryText
        }
    }
}
