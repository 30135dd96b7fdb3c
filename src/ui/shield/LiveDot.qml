import QtQuick
import Ostrelin

// A status dot of diameter `size` in a square of twice that: green while live, grey otherwise.
// While live a halo breathes behind it; when it stops, the halo is gone until it is live again.
Item {
    id: dot
    property bool live: false
    property real size: 7
    property real v: 1
    readonly property color tint: live ? Theme.green : Theme.grey

    implicitWidth: 2 * size
    implicitHeight: 2 * size

    Rectangle {
        objectName: "liveDotHalo"
        anchors.centerIn: parent
        visible: dot.live
        width: dot.size * (1 + dot.v)
        height: width
        radius: width / 2
        color: Theme.faded(dot.tint, (1 - dot.v) * 0.35)
    }
    Rectangle {
        anchors.centerIn: parent
        width: dot.size
        height: dot.size
        radius: dot.size / 2
        color: dot.tint
    }

    SequentialAnimation {
        id: breathing
        running: dot.live
        loops: Animation.Infinite
        NumberAnimation { target: dot; property: "v"; from: 0; to: 1; duration: 900; easing.type: Easing.InOutSine }
        NumberAnimation { target: dot; property: "v"; from: 1; to: 0; duration: 900; easing.type: Easing.InOutSine }
        onStopped: dot.v = 1
        onStarted: dot.v = 0
    }
}
