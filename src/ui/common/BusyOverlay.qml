import QtQuick
import QtQuick.Controls.Basic
import Ostrelin

// Covers the window while long work runs; clicks and keys do not reach what is underneath.
Rectangle {
    id: overlay
    /// Gets the keyboard focus back once the work is over.
    property Item restoreFocusTo: null
    visible: Host.busy
    color: Qt.rgba(0, 0, 0, 0.35)

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true
    }
    FocusScope {
        id: trap
        anchors.fill: parent
        focus: overlay.visible
        Keys.onPressed: event => event.accepted = true
    }
    onVisibleChanged: {
        if (visible)
            trap.forceActiveFocus()
        else if (restoreFocusTo)
            restoreFocusTo.forceActiveFocus()
    }

    Rectangle {
        anchors.centerIn: parent
        width: Math.max(200, column.implicitWidth + 48)
        height: column.implicitHeight + 40
        radius: Theme.dialogRadius
        color: Theme.card
        border.width: 1
        border.color: Theme.hairline

        Column {
            id: column
            anchors.centerIn: parent
            spacing: 14
            BusyIndicator {
                id: spinner
                objectName: "busyIndicator"
                anchors.horizontalCenter: parent.horizontalCenter
                running: overlay.visible
                implicitWidth: 40
                implicitHeight: 40
                contentItem: Item {
                    RotationAnimator on rotation {
                        from: 0; to: 360; duration: 900
                        loops: Animation.Infinite
                        running: spinner.running
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: width / 2
                        color: "transparent"
                        border.width: 4
                        border.color: Theme.raised
                    }
                    Rectangle {
                        width: 10; height: 10; radius: 5
                        x: parent.width / 2 - 5
                        y: -1
                        color: Theme.accent
                    }
                }
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: text.length > 0
                text: Host.progressText
                textFormat: Text.PlainText
                font: Theme.body(15)
                color: Theme.ink
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }
}
