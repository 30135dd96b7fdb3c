import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Shapes
import Ostrelin

// The welcome card for a computer that has paired nothing yet.
FocusScope {
    id: welcome
    required property HomeScreenController controller
    readonly property bool canScan: controller.canScan

    Flickable {
        id: flick
        // The control with the keyboard focus is scrolled into view.
        FocusInView { flickable: flick }
        anchors.fill: parent
        contentHeight: Math.max(height, card.height + 48)
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Card {
            id: card
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(24, (parent.height - height) / 2)
            width: Math.min(welcome.width - 32, 520)
            height: column.implicitHeight + 56

            ColumnLayout {
                id: column
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 28
                spacing: 14

                // An outlined shield.
                Shape {
                    Layout.preferredWidth: 56
                    Layout.preferredHeight: 56
                    ShapePath {
                        strokeColor: Theme.orange
                        strokeWidth: 3.5
                        fillColor: "transparent"
                        joinStyle: ShapePath.RoundJoin
                        startX: 28; startY: 5
                        PathLine { x: 48; y: 13 }
                        PathCubic { x: 28; y: 52; control1X: 48; control1Y: 34; control2X: 40; control2Y: 46 }
                        PathCubic { x: 8; y: 13; control1X: 16; control1Y: 46; control2X: 8; control2Y: 34 }
                        PathLine { x: 28; y: 5 }
                    }
                }
                Heading {
                    Layout.fillWidth: true
                    text: welcome.controller.welcomeTitle
                    textFormat: Text.PlainText
                    font: Theme.heading(24)
                    color: Theme.ink
                    wrapMode: Text.Wrap
                }
                TextLabel {
                    Layout.fillWidth: true
                    text: welcome.controller.welcomeText
                    textFormat: Text.PlainText
                    font: Theme.body(16)
                    lineHeight: Theme.bodyLineHeight
                    color: Theme.ink
                    wrapMode: Text.Wrap
                }
                TextLabel {
                    Layout.fillWidth: true
                    text: welcome.controller.welcomeHint
                    textFormat: Text.PlainText
                    font: Theme.body(13.5)
                    lineHeight: Theme.smallLineHeight
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                }
                PillButton {
                    objectName: "scanButton"
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                    Layout.preferredHeight: 52
                    visible: welcome.canScan
                    focus: welcome.canScan
                    kind: "filled"
                    text: welcome.controller.scanLabel
                    onClicked: welcome.controller.scan()
                }
                PillButton {
                    objectName: "readScreenButton"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 52
                    kind: "outlined"
                    text: welcome.controller.readScreenLabel
                    onClicked: welcome.controller.readScreen()
                }
                PillButton {
                    objectName: "pasteButton"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 52
                    focus: !welcome.canScan
                    kind: welcome.canScan ? "outlined" : "filled"
                    text: welcome.controller.pasteLabel
                    onClicked: welcome.controller.paste()
                }
                PillButton {
                    objectName: "demoButton"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 44
                    kind: "text"
                    text: welcome.controller.demoLabel
                    onClicked: welcome.controller.startDemo()
                }
            }
        }
    }
}
