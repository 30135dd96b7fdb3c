import QtQuick
import Ostrelin

// The drawing of a switch, shared by ToggleSwitch and SwitchRow: a track filled with the accent
// when on, and a round knob.
Rectangle {
    id: track
    property bool on: false
    property bool down: false

    implicitWidth: 40
    implicitHeight: 24
    radius: height / 2
    color: on ? Theme.accent : Theme.raised
    border.width: on ? 0 : 1
    border.color: Theme.outline

    Rectangle {
        x: track.on ? track.width - width - 3 : 3
        anchors.verticalCenter: parent.verticalCenter
        width: track.down ? 20 : 18
        height: 18
        radius: 9
        color: track.on ? Theme.background : Theme.outline
        Behavior on x { NumberAnimation { duration: Theme.animationMs / 2 } }
    }
}
