import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Ostrelin

// One entry of a sidebar or rail: a glyph or icon, the text (hidden on the rail, where it becomes
// the tool tip), an optional badge, and a filled background for the current entry.
T.ItemDelegate {
    id: entry
    property string glyph
    /// What a sighted user reads in the entry: its text, then its badge ("En direct, 62").
    property string accessibleName: badge.length > 0 ? text + ", " + badge : text
    property string badge
    property color badgeTint: Theme.secondaryText
    /// Icon only, for the narrow rail.
    property bool compact: false
    /// A LineIcon by name, drawn instead of the glyph; orange on the current entry.
    property string iconName
    readonly property color tint: highlighted ? Theme.ink : Theme.secondaryText

    implicitHeight: compact ? 48 : Math.max(42, implicitContentHeight + topPadding + bottomPadding)
    topPadding: 8
    bottomPadding: 8
    implicitWidth: compact ? 56 : contentItem.implicitWidth + leftPadding + rightPadding
    leftPadding: compact ? 0 : 12
    rightPadding: compact ? 0 : 12
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    font: Theme.body(14, highlighted ? Font.DemiBold : Font.Normal)
    Accessible.name: accessibleName
    Accessible.selected: highlighted
    // Pressed through the accessibility tree (voice control, switch access) as by a click.
    Accessible.onPressAction: clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: Rectangle {
        radius: 12
        border.width: entry.highlighted ? 1 : 0
        border.color: Theme.hairline
        color: entry.highlighted ? Theme.raised
             : entry.down ? Theme.faded(Theme.ink, 0.12)
             : entry.hovered ? Theme.faded(Theme.raised, 0.7) : Theme.faded(Theme.raised, 0)
        FocusRing { target: entry; gap: 0 }
    }
    contentItem: Item {
        implicitWidth: children[0].implicitWidth
        implicitHeight: children[0].implicitHeight
        RowLayout {
            anchors.verticalCenter: parent.verticalCenter
            x: entry.compact ? Math.round((parent.width - width) / 2) : 0
            width: entry.compact ? implicitWidth : parent.width
            spacing: 10
            LineIcon {
                visible: entry.iconName.length > 0
                name: entry.iconName
                size: 18
                tint: entry.highlighted ? Theme.orange : Theme.secondaryText
            }
            Text {
                visible: entry.iconName.length === 0 && entry.glyph.length > 0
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
                color: Theme.ink
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Text {
                objectName: "badge"
                visible: !entry.compact && text.length > 0
                text: entry.badge
                textFormat: Text.PlainText
                font: Theme.code(11)
                color: Theme.readable(entry.badgeTint)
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
            color: Theme.accent
        }
    }
    Tip {
        text: entry.accessibleName
        shown: entry.compact && (entry.hovered || entry.visualFocus)
    }
}
