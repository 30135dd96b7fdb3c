import QtQuick
import Ostrelin

// A round button showing a glyph or an icon image (back, "+", overflow); its accessible name is
// also its tool tip, since the glyph alone says little.
ButtonBase {
    id: button
    /// Diameter of the round button.
    property real size: 40
    /// Size of the glyph or icon inside it.
    property real glyphSize: Math.round(size * 0.5)
    property color tint: Theme.ink

    implicitWidth: size
    implicitHeight: size
    font: Theme.body(glyphSize, Font.Medium)

    background: Rectangle {
        radius: height / 2
        color: button.hoverFill
        FocusRing { target: button }
    }
    contentItem: Item {
        LineIcon {
            anchors.centerIn: parent
            visible: button.iconName.length > 0
            name: button.iconName
            size: button.glyphSize
            tint: button.tint
            opacity: button.enabled ? 1 : 0.4
        }
        Image {
            anchors.centerIn: parent
            visible: String(button.icon.source).length > 0
            source: button.icon.source
            sourceSize.width: button.glyphSize
            sourceSize.height: button.glyphSize
            opacity: button.enabled ? 1 : 0.4
        }
        Text {
            anchors.centerIn: parent
            visible: String(button.icon.source).length === 0 && button.iconName.length === 0
            text: button.glyph.length > 0 ? button.glyph : button.text
            textFormat: Text.PlainText
            font: button.font
            color: button.tint
            opacity: button.enabled ? 1 : 0.4
        }
    }
    Tip {
        text: button.accessibleName
        visible: text.length > 0 && (button.hovered || button.visualFocus)
    }
}
