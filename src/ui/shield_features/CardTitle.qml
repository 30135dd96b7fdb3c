import QtQuick
import Ostrelin

// A card's header row: a glyph, the title, and a small text at the end of the row. The title is cut
// before it reaches the end text; when the two do not fit side by side even so, the end text goes
// under the title. Placed by hand rather than by a layout, so no first pass can draw one over the
// other.
Item {
    id: header
    objectName: "cardTitle"
    property string glyph
    property color glyphColor: Theme.ink
    property string title
    property string trailing
    property color trailingColor: Theme.secondaryText
    readonly property real spacing: 10

    readonly property real titleX: glyphText.visible ? glyphText.implicitWidth + spacing : 0
    readonly property bool hasTrailing: trailing.length > 0
    /// The end text under the title: it and a few letters of the title do not fit on one line.
    readonly property bool stacked: hasTrailing
        && titleX + Math.min(titleText.implicitWidth, 80) + spacing + trailingText.implicitWidth > width
    readonly property real lineHeight: Math.max(glyphText.visible ? glyphText.implicitHeight : 0,
                                                titleText.implicitHeight,
                                                hasTrailing && !stacked ? trailingText.implicitHeight : 0)

    implicitWidth: titleX + titleText.implicitWidth + (hasTrailing ? spacing + trailingText.implicitWidth : 0)
    implicitHeight: lineHeight + (stacked ? 2 + trailingText.implicitHeight : 0)

    TextLabel {
        id: glyphText
        objectName: "cardTitleGlyph"
        visible: header.glyph.length > 0
        y: Math.round((header.lineHeight - implicitHeight) / 2)
        text: header.glyph
        textFormat: Text.PlainText
        font: Theme.body(18)
        color: Theme.readable(header.glyphColor)
    }
    Heading {
        id: titleText
        objectName: "cardTitleText"
        x: header.titleX
        y: Math.round((header.lineHeight - implicitHeight) / 2)
        width: Math.max(0, header.width - x
                        - (header.hasTrailing && !header.stacked ? header.spacing + trailingText.implicitWidth : 0))
        text: header.title
        textFormat: Text.PlainText
        font: Theme.body(17, Font.DemiBold)
        color: Theme.ink
        elide: Text.ElideRight
    }
    TextLabel {
        id: trailingText
        objectName: "cardTitleTrailing"
        visible: header.hasTrailing
        x: header.stacked ? header.titleX : header.width - width
        y: header.stacked ? header.lineHeight + 2 : Math.round((header.lineHeight - implicitHeight) / 2)
        width: header.stacked ? Math.min(implicitWidth, header.width - x) : implicitWidth
        text: header.trailing
        textFormat: Text.PlainText
        font: Theme.body(13, Font.DemiBold)
        color: Theme.readable(header.trailingColor)
        wrapMode: Text.Wrap
    }
}
