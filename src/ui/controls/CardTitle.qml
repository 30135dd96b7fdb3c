import QtQuick
import QtQuick.Layouts
import Ostrelin

// A card's header row: a glyph, the title, and a small text at the end of the row.
RowLayout {
    id: header
    property string glyph
    property color glyphColor: Theme.ink
    property string title
    property string trailing
    property color trailingColor: Theme.secondaryText
    spacing: 10

    TextLabel {
        visible: header.glyph.length > 0
        text: header.glyph
        textFormat: Text.PlainText
        font: Theme.body(18)
        color: Theme.readable(header.glyphColor)
    }
    Heading {
        Layout.fillWidth: true
        text: header.title
        textFormat: Text.PlainText
        font: Theme.body(17, Font.DemiBold)
        color: Theme.ink
        elide: Text.ElideRight
    }
    TextLabel {
        visible: header.trailing.length > 0
        text: header.trailing
        textFormat: Text.PlainText
        font: Theme.body(13, Font.DemiBold)
        color: Theme.readable(header.trailingColor)
    }
}
