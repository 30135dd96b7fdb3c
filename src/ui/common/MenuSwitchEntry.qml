import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Ostrelin

// A menu entry that is a setting: the text and a switch that shows whether it is on; picking the
// entry flips it (readers hear a checkable menu item with its state).
T.MenuItem {
    id: entry
    property string accessibleName: text

    checkable: true
    implicitWidth: Math.max(240, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: visible ? Math.max(40, implicitContentHeight + topPadding + bottomPadding) : 0
    padding: 8
    leftPadding: 14
    rightPadding: 16 + indicator.width + spacing
    spacing: 12
    hoverEnabled: true
    font: Theme.body(14.5, Font.Medium)
    Accessible.name: accessibleName
    Accessible.checked: checked
    Accessible.onPressAction: { toggle(); toggled(); triggered() }
    Keys.onReturnPressed: { toggle(); toggled(); triggered() }
    Keys.onEnterPressed: { toggle(); toggled(); triggered() }

    indicator: SwitchTrack {
        x: entry.width - width - 14
        y: (entry.height - height) / 2
        on: entry.checked
        down: entry.down
        opacity: entry.enabled ? 1 : 0.4
    }
    background: Rectangle {
        radius: 10
        color: entry.down ? Theme.faded(Theme.ink, 0.12)
             : entry.highlighted || entry.hovered ? Theme.raised : Theme.faded(Theme.raised, 0)
    }
    contentItem: Text {
        text: entry.text
        textFormat: Text.PlainText
        font: entry.font
        color: Theme.ink
        opacity: entry.enabled ? 1 : 0.4
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
}
