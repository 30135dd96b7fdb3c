import QtQuick
import Ostrelin

// A figure in a card: its label in capitals, the value shrunk to fit (never wrapped) on the
// baseline of its full size, a note.
Card {
    id: stat
    property string label
    property string value
    property color valueColor: Theme.ink
    property string note
    property real valueSize: 30
    /// Lines the label may take before it is cut; a row of cards that allows two gives them one height.
    property int labelLines: 1

    implicitWidth: 180
    implicitHeight: column.implicitHeight + 2 * padding

    Column {
        id: column
        x: stat.padding
        y: stat.padding
        width: stat.width - 2 * stat.padding
        spacing: 0

        // The room of two lines, so that the figures of a row that allows them stand level.
        Text {
            id: twoLines
            visible: false
            text: "X\nX"
            textFormat: Text.PlainText
            font: labelText.font
            lineHeight: labelText.lineHeight
        }
        TextLabel {
            id: labelText
            objectName: "statLabel"
            width: parent.width
            height: stat.labelLines > 1 ? Math.max(implicitHeight, twoLines.implicitHeight) : implicitHeight
            text: Theme.upper(stat.label)
            textFormat: Text.PlainText
            font: Theme.label(10.5)
            lineHeight: Theme.labelLineHeight
            color: Theme.secondaryText
            maximumLineCount: stat.labelLines
            wrapMode: stat.labelLines > 1 ? Text.Wrap : Text.NoWrap
            elide: Text.ElideRight
            // A label cut short is said in full on hover and to screen readers.
            Accessible.role: Accessible.StaticText
            Accessible.name: stat.label
            HoverHandler { id: labelHover }
            Tip {
                text: stat.label
                shown: labelText.truncated && labelHover.hovered
            }
        }
        Item { width: 1; height: 10 }
        FigureText {
            objectName: "statValue"
            width: parent.width
            text: stat.value
            size: stat.valueSize
            color: stat.valueColor
        }
        TextLabel {
            objectName: "statNote"
            visible: stat.note.length > 0
            width: parent.width
            topPadding: 4
            text: stat.note
            textFormat: Text.PlainText
            font: Theme.body(13.5)
            lineHeight: Theme.smallLineHeight
            color: Theme.secondaryText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }
}
