import QtQuick
import QtQuick.Templates as T
import Ostrelin

// The busy indicator: an accent dot running round a raised ring. It turns only while running and
// shown, so a hidden spinner draws no frames.
T.BusyIndicator {
    id: spinner
    property real size: 40
    /// What is being waited for, for screen readers.
    property string accessibleName

    implicitWidth: size
    implicitHeight: size
    visible: running
    Accessible.name: accessibleName

    contentItem: Item {
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            running: spinner.running && spinner.visible
        }
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: "transparent"
            border.width: Math.max(2, Math.round(spinner.size / 10))
            border.color: Theme.raised
        }
        Rectangle {
            readonly property real dot: Math.max(5, Math.round(spinner.size / 4))
            width: dot
            height: dot
            radius: dot / 2
            x: (parent.width - dot) / 2
            y: -1
            color: Theme.accent
        }
    }
}
