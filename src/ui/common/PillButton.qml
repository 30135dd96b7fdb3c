import QtQuick
import Ostrelin

// A pill-shaped button at least 48 high: filled (ink on background), outlined, or a plain text action.
ButtonBase {
    id: button
    /// "filled", "outlined" or "text".
    property string kind: "filled"
    property bool destructive: false
    readonly property color fill: destructive ? Theme.red : Theme.ink

    implicitHeight: kind === "text" ? 40 : Theme.buttonHeight
    implicitWidth: Math.max(implicitHeight, label.implicitWidth + (kind === "text" ? 24 : 40))
    font: Theme.body(kind === "text" ? 14 : 15, Font.DemiBold)

    background: Rectangle {
        radius: height / 2
        color: button.kind === "filled" ? button.fill : button.hoverFill
        opacity: button.enabled ? (button.kind === "filled" && (button.down || button.hovered) ? 0.85 : 1) : 0.4
        border.width: button.kind === "outlined" ? 1 : 0
        border.color: button.hovered ? Theme.ink : Theme.outline
        FocusRing { target: button }
    }
    contentItem: Text {
        id: label
        text: button.text
        textFormat: Text.PlainText
        font: button.font
        color: button.kind === "filled" ? Theme.background
             : button.destructive ? Theme.red : Theme.ink
        opacity: button.enabled ? 1 : 0.5
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
