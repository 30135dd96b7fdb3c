import QtQuick
import QtQuick.Templates as T
import Ostrelin

// A tool tip on the theme's card colour, shown above the item it is declared in after a short delay.
T.ToolTip {
    id: tip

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
