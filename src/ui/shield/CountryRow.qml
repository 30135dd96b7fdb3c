import QtQuick
import QtQuick.Layouts
import Ostrelin

// One ranked country: flag, name, the count line and a red bar of its share of the top count.
// The selected country's row is raised; a click picks it when the list allows picking.
RowItem {
    id: row
    required property var entry
    property bool pickable: true
    /// The bar starts under the name instead of under the flag.
    property bool indentBar: false

    text: entry.name
    detail: entry.detail
    enabled: pickable
    // The raised fill of the picked country, for a screen reader.
    Accessible.selected: entry.selected === true
    fill: entry.selected ? Theme.raised : Theme.faded(Theme.raised, 0)
    topPadding: 8
    bottomPadding: 8
    leftPadding: 14
    rightPadding: 14

    contentItem: GridLayout {
        columns: 3
        columnSpacing: 10
        rowSpacing: 6
        TextLabel {
            text: row.entry.flag
            textFormat: Text.PlainText
            font.pixelSize: 18
            Layout.alignment: Qt.AlignVCenter
        }
        TextLabel {
            Layout.fillWidth: true
            text: row.entry.name
            textFormat: Text.PlainText
            font: Theme.body(14.5, Font.Medium)
            color: Theme.ink
            elide: Text.ElideRight
        }
        TextLabel {
            text: row.entry.detail
            textFormat: Text.PlainText
            font: Theme.code(11.5)
            color: Theme.secondaryText
        }
        Rectangle {
            Layout.columnSpan: row.indentBar ? 2 : 3
            Layout.column: row.indentBar ? 1 : 0
            Layout.row: 1
            Layout.fillWidth: true
            height: 3
            radius: 1.5
            color: Theme.hairline
            Rectangle {
                width: parent.width * row.entry.fraction
                height: parent.height
                radius: parent.radius
                color: Theme.red
            }
        }
    }
}
