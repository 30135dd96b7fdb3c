import QtQuick
import Ostrelin

// A pill-shaped button at least 48 high: filled (ink on background), outlined, or a plain text action.
ButtonBase {
    id: button
    /// "filled", "outlined" or "text".
    property string kind: "filled"
    property bool destructive: false
    readonly property color fill: destructive ? Theme.readable(Theme.red) : Theme.ink

    implicitHeight: kind === "text" ? 40 : Theme.buttonHeight
    implicitWidth: Math.max(implicitHeight, contentItem.implicitWidth + (kind === "text" ? 24 : 40))
    font: Theme.body(kind === "text" ? 14 : 15, Font.DemiBold)

    background: Rectangle {
        radius: height / 2
        color: button.kind === "filled" ? button.fill : button.hoverFill
        opacity: button.enabled ? (button.kind === "filled" && (button.down || button.hovered) ? 0.85 : 1) : 0.4
        border.width: button.kind === "outlined" ? 1 : 0
        border.color: button.hovered ? Theme.ink : Theme.outline
        FocusRing { target: button }
    }
    readonly property color ink: kind === "filled" ? Theme.background : destructive ? Theme.readable(Theme.red) : Theme.ink
    contentItem: Item {
        implicitWidth: children[0].implicitWidth
        implicitHeight: children[0].implicitHeight
        opacity: button.enabled ? 1 : 0.5
        Row {
            anchors.centerIn: parent
            spacing: 8
            LineIcon {
                anchors.verticalCenter: parent.verticalCenter
                visible: button.iconName.length > 0
                name: button.iconName
                size: 16
                tint: button.ink
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, button.availableWidth - (button.iconName.length > 0 ? 24 : 0))
                text: button.text
                textFormat: Text.PlainText
                font: button.font
                color: button.ink
                elide: Text.ElideRight
            }
        }
    }
}
