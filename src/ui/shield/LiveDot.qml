import QtQuick
import Ostrelin

// A status dot of diameter `size` in a square of twice that: green while live, grey otherwise.
// While live a halo breathes behind it, as long as the window is the active one: a window in the
// background, minimised or hidden shows the still dot and draws nothing until it is active again.
Item {
    id: dot
    property bool live: false
    property real size: 7
    // 0 → 1 → 0 over one breath: the halo grows from the dot and fades out.
    property real v: 1
    readonly property color tint: live ? Theme.green : Theme.grey
    // A hidden window can stay the focus window on some platforms: visibility says it too.
    readonly property bool breathing: live && Window.active && Window.visibility !== Window.Hidden
                                      && Window.visibility !== Window.Minimized

    implicitWidth: 2 * size
    implicitHeight: 2 * size

    Rectangle {
        objectName: "liveDotHalo"
        anchors.centerIn: parent
        visible: dot.breathing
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

    // Stepped by a timer a dozen times a second rather than by an animation on every vsync: a
    // running animation keeps the whole window redrawing at the display's rate, while each step
    // here repaints the halo once.
    Timer {
        id: breath
        objectName: "liveDotBreath"
        readonly property int period: 1800
        property real phase: 0
        interval: 80
        repeat: true
        running: dot.breathing
        onTriggered: {
            phase = (phase + interval / period) % 1
            dot.v = 0.5 - 0.5 * Math.cos(2 * Math.PI * phase)
        }
        onRunningChanged: {
            phase = 0
            dot.v = running ? 0 : 1
        }
    }
}
