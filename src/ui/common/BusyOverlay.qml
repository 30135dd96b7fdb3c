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
            Spinner {
                objectName: "busyIndicator"
                anchors.horizontalCenter: parent.horizontalCenter
                running: overlay.visible
                accessibleName: Host.progressText
            }
            TextLabel {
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
