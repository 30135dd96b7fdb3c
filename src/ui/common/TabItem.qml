import QtQuick
import QtQuick.Templates as T
import Ostrelin

// One tab of a tab row: its text, an accent line under the current tab, hover and focus ring.
// The owner binds `checked` to its current tab and changes it on `clicked`, so the tab shown
// always comes from one place.
T.TabButton {
    id: tab
    /// A count or short note after the text; hidden when empty.
    property string badge
    property string accessibleName: badge.length > 0 ? text + ", " + badge : text

    implicitHeight: 44
    implicitWidth: row.implicitWidth + leftPadding + rightPadding
    leftPadding: 14
    rightPadding: 14
    checkable: false
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    font: Theme.body(14, Font.DemiBold)
    Accessible.name: accessibleName
    Accessible.selected: checked
    // Pressed through the accessibility tree (voice control, switch access) as by a click.
    Accessible.onPressAction: clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: Item {
        Rectangle {
            anchors.fill: parent
            anchors.margins: 4
            radius: 10
            color: tab.down ? Theme.faded(Theme.ink, 0.12) : tab.hovered ? Theme.raised : Theme.faded(Theme.raised, 0)
            FocusRing { target: tab; gap: 0 }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            anchors.horizontalCenter: parent.horizontalCenter
            width: parent.width - 16
            height: 2
            radius: 1
            color: Theme.accent
            visible: tab.checked
        }
    }
    // Built at once and named, rather than deferred: the tab's width is its text's, also where a
    // user of the tab shows its own content in its place.
    contentItem: tabContent
    readonly property Item tabContent: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: tab.text
                textFormat: Text.PlainText
                font: tab.font
                color: tab.checked ? Theme.ink : Theme.secondaryText
            }
            Badge2 {
                anchors.verticalCenter: parent.verticalCenter
                visible: tab.badge.length > 0
                text: tab.badge
                tint: Theme.accent
            }
        }
    }
}
