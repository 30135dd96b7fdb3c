import QtQuick
import QtQuick.Layouts
import Ostrelin

// The connection dot and the status text of the shield screen ("en direct", "connexion…"). The
// text wraps within the width it is given rather than running past it.
RowLayout {
    id: status
    required property ShieldScreenController controller
    spacing: 6 - 7 / 2

    LiveDot {
        Layout.alignment: Qt.AlignTop
        live: status.controller.connected
        size: 7
    }
    TextLabel {
        id: statusText
        objectName: "statusText"
        Layout.fillWidth: true
        text: status.controller.statusText
        textFormat: Text.PlainText
        font: Theme.body(12.5)
        color: Theme.secondaryText
        wrapMode: Text.WordWrap
    }
}
