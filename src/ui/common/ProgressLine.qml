import QtQuick
import QtQuick.Templates as T
import Ostrelin

// A thin progress line: the accent over a raised track; indeterminate, a short accent segment
// sweeps across, only while shown.
T.ProgressBar {
    id: bar
    property string accessibleName

    implicitWidth: 200
    implicitHeight: 3
    Accessible.name: accessibleName

    background: Rectangle {
        radius: height / 2
        color: Theme.raised
    }
    contentItem: Item {
        clip: true
        Rectangle {
            visible: !bar.indeterminate
            width: bar.visualPosition * parent.width
            height: parent.height
            radius: height / 2
            color: Theme.accent
        }
        Rectangle {
            visible: bar.indeterminate
            width: parent.width / 3
            height: parent.height
            radius: height / 2
            color: Theme.accent
            NumberAnimation on x {
                from: -bar.contentItem.width / 3
                to: bar.width
                duration: 1200
                loops: Animation.Infinite
                running: bar.indeterminate && bar.visible
            }
        }
    }
}
