import QtQuick

// The window's root. Until the home screen exists it shows the logo.
Rectangle {
    id: root
    color: palette.window

    SystemPalette { id: palette }

    Column {
        anchors.centerIn: parent
        spacing: 12

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Ostrelin"
            textFormat: Text.PlainText
            font.pixelSize: 40
            font.weight: Font.DemiBold
            font.family: "Inter"
            color: palette.windowText
        }
    }
}
