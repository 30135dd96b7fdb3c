import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Ostrelin

// One entry of a MenuPopup: a glyph or icon image, the text, hover and keyboard highlight; red
// when it removes something.
T.MenuItem {
    id: entry
    property string glyph
    /// A LineIcon by name, drawn instead of the glyph.
    property string iconName
    property string accessibleName: text
    property bool destructive: false
    readonly property color tint: destructive ? Theme.readable(Theme.red) : Theme.ink

    implicitWidth: Math.max(200, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: visible ? Math.max(40, implicitContentHeight + topPadding + bottomPadding) : 0
    padding: 8
    leftPadding: 14
    rightPadding: 16
    hoverEnabled: true
    font: Theme.body(14.5, Font.Medium)
    Accessible.name: accessibleName
    // Pressed through the accessibility tree (voice control, switch access) as by a click, which
    // triggers the entry and closes the menu.
    Accessible.onPressAction: clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: Rectangle {
        radius: 10
        color: entry.down ? Theme.faded(Theme.ink, 0.12)
             : entry.highlighted || entry.hovered ? Theme.raised : Theme.faded(Theme.raised, 0)
    }
    contentItem: RowLayout {
        spacing: 12
        opacity: entry.enabled ? 1 : 0.4
        Item {
            implicitWidth: 20
            implicitHeight: 20
            visible: entry.glyph.length > 0 || entry.iconName.length > 0 || String(entry.icon.source).length > 0
            LineIcon {
                anchors.centerIn: parent
                visible: entry.iconName.length > 0
                name: entry.iconName
                size: 18
                tint: entry.tint
            }
            Image {
                anchors.centerIn: parent
                visible: String(entry.icon.source).length > 0
                source: entry.icon.source
                sourceSize.width: 18
                sourceSize.height: 18
            }
            Text {
                anchors.centerIn: parent
                visible: String(entry.icon.source).length === 0 && entry.iconName.length === 0
                text: entry.glyph
                textFormat: Text.PlainText
                font: Theme.body(16, Font.Medium)
                color: entry.tint
            }
        }
        Text {
            Layout.fillWidth: true
            text: entry.text
            textFormat: Text.PlainText
            font: entry.font
            color: entry.tint
            elide: Text.ElideRight
        }
    }
}
