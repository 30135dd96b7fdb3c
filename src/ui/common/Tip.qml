import QtQuick
import QtQuick.Templates as T
import Ostrelin

// A tool tip on the theme's card colour, shown above the item it is declared in after a short delay
// while `shown` holds. A press or a click (Space, Enter) on the button it is declared in hides it
// (what the button opens, a menu say, is not covered) until the pointer and the focus have both
// left the button.
T.ToolTip {
    id: tip
    objectName: "tip"
    /// The owner wants the tip now (the pointer rests on it, or the keyboard focus is on it).
    property bool shown: false
    property bool held: false
    readonly property T.AbstractButton control: parent as T.AbstractButton
    visible: shown && !held
    onShownChanged: if (!shown) held = false

    Connections {
        target: tip.control
        function onPressedChanged() {
            if (tip.control.pressed)
                tip.held = true
        }
        function onClicked() { tip.held = true }
    }

    x: parent ? Math.round((parent.width - implicitWidth) / 2) : 0
    y: -implicitHeight - 6
    delay: 400
    margins: 6
    padding: 8
    leftPadding: 10
    rightPadding: 10
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent | T.Popup.CloseOnReleaseOutsideParent
    implicitWidth: Math.min(360, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    font: Theme.body(13)

    contentItem: Text {
        text: tip.text
        textFormat: Text.PlainText
        font: tip.font
        color: Theme.ink
        wrapMode: Text.Wrap
    }
    background: Rectangle {
        radius: 8
        color: Theme.card
        border.width: 1
        border.color: Theme.hairline
    }
}
