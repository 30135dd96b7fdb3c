import QtQuick
import Ostrelin

// A text-only action (no fill, no border) for secondary actions inside cards and dialogs.
ButtonBase {
    id: button
    property color tint: Theme.ink

    implicitHeight: 36
    implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
    leftPadding: 12
    rightPadding: 12
    font: Theme.body(14, Font.DemiBold)

    background: Rectangle {
        radius: Theme.fieldRadius
        color: button.hoverFill
        FocusRing { target: button }
    }
    contentItem: Text {
        text: button.text
        textFormat: Text.PlainText
        font: button.font
        color: button.tint
        opacity: button.enabled ? 1 : 0.5
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
