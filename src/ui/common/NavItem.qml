import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Ostrelin

// One entry of a sidebar or rail: a glyph or icon, the text (hidden on the rail, where it becomes
// the tool tip), an optional badge, and a filled background for the current entry.
T.ItemDelegate {
    id: entry
    property string glyph
    property string accessibleName: text
    property string badge
    property color badgeTint: Theme.accent
    /// Icon only, for the narrow rail.
    property bool compact: false
    /// An item to show instead of the glyph (a drawn icon); it gets the entry's tint.
    property Component iconItem: null
    readonly property color tint: highlighted ? Theme.ink : Theme.secondaryText

    implicitHeight: compact ? 48 : 40
    implicitWidth: compact ? 56 : row.implicitWidth + leftPadding + rightPadding
    leftPadding: compact ? 0 : 12
    rightPadding: compact ? 0 : 12
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    font: Theme.body(14.5, Font.Medium)
    Accessible.name: accessibleName
    Accessible.selected: highlighted
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: Rectangle {
        radius: 12
        color: entry.highlighted ? Theme.raised
             : entry.down ? Theme.faded(Theme.ink, 0.12)
             : entry.hovered ? Theme.faded(Theme.raised, 0.7) : Theme.faded(Theme.raised, 0)
        FocusRing { target: entry; gap: 0 }
    }
    contentItem: Item {
        RowLayout {
            id: row
            anchors.verticalCenter: parent.verticalCenter
            x: entry.compact ? Math.round((parent.width - width) / 2) : 0
            width: entry.compact ? implicitWidth : parent.width
            spacing: 10
            Loader {
                active: entry.iconItem !== null
                visible: active
                sourceComponent: entry.iconItem
            }
            Text {
                visible: entry.iconItem === null && entry.glyph.length > 0
                text: entry.glyph
                textFormat: Text.PlainText
                font: entry.font
                color: entry.tint
            }
            Text {
                visible: !entry.compact
                Layout.fillWidth: true
                text: entry.text
                textFormat: Text.PlainText
                font: entry.font
                color: entry.tint
                elide: Text.ElideRight
            }
            Badge2 {
                visible: !entry.compact && entry.badge.length > 0
                text: entry.badge
                tint: entry.badgeTint
            }
        }
        Rectangle {
            visible: entry.compact && entry.badge.length > 0
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 8
            width: 8
            height: 8
            radius: 4
            color: entry.badgeTint
        }
    }
    Tip {
        text: entry.accessibleName
        visible: entry.compact && (entry.hovered || entry.visualFocus)
    }
}
