import QtQuick
import QtQuick.Controls.Basic
import Ostrelin

// A pill-shaped button at least 48 high: filled (ink on background), outlined, or a plain text action.
AbstractButton {
    id: button
    /// "filled", "outlined" or "text".
    property string kind: "filled"
    property bool destructive: false
    readonly property color fill: destructive ? Theme.red : Theme.ink

    implicitHeight: kind === "text" ? 40 : Theme.buttonHeight
    implicitWidth: Math.max(implicitHeight, label.implicitWidth + (kind === "text" ? 24 : 40))
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: Rectangle {
        radius: height / 2
        color: button.kind === "filled" ? button.fill
             : button.down ? Theme.raised : "transparent"
        opacity: button.enabled ? (button.down && button.kind === "filled" ? 0.85 : 1) : 0.4
        border.width: button.kind === "outlined" ? 1 : 0
        border.color: Theme.outline
        FocusRing { target: button }
    }
    contentItem: Text {
        id: label
        text: button.text
        textFormat: Text.PlainText
        font: Theme.body(button.kind === "text" ? 14 : 15, Font.DemiBold)
        color: button.kind === "filled" ? Theme.background
             : button.destructive ? Theme.red : Theme.ink
        opacity: button.enabled ? 1 : 0.5
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
