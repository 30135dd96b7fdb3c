import QtQuick
import Ostrelin

// The ring a control shows while it has keyboard focus from Tab.
Rectangle {
    property Item target
    objectName: "focusRing"
    property real gap: 3
    anchors.fill: parent
    anchors.margins: -gap
    radius: Math.max(0, parent && parent.radius !== undefined ? parent.radius + gap : gap)
    color: "transparent"
    border.width: 2
    border.color: Theme.accent
    visible: target !== null && target.visualFocus === true
}
