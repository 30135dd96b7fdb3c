import QtQuick
import Ostrelin

// The connection dot and the status text of the shield screen ("en direct", "connexion…").
Row {
    id: status
    property QtObject controller: null
    spacing: 6 - 7 / 2

    LiveDot {
        anchors.verticalCenter: parent.verticalCenter
        live: status.controller?.connected ?? false
        size: 7
    }
    Text {
        objectName: "statusText"
        anchors.verticalCenter: parent.verticalCenter
        text: status.controller?.statusText ?? ""
        textFormat: Text.PlainText
        font: Theme.body(12.5)
        color: Theme.secondaryText
    }
}
