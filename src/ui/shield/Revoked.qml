import QtQuick
import QtQuick.Layouts
import Ostrelin

// Shown in place of the shield's panels once the shield has removed this device.
Item {
    id: revoked
    required property ShieldScreenController controller

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 460)
        spacing: 20

        LineIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "broken-link"
            size: 48
            tint: Theme.amber
        }
        TextLabel {
            objectName: "revokedText"
            Layout.fillWidth: true
            text: revoked.controller.revokedText
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            font: Theme.body(16)
            lineHeight: Theme.bodyLineHeight
            color: Theme.ink
        }
        PillButton {
            objectName: "removeButton"
            Layout.alignment: Qt.AlignHCenter
            kind: "filled"
            text: revoked.controller.removeText
            onClicked: revoked.controller.removeFromApp()
        }
    }
}
