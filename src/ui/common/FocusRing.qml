import QtQuick
import QtQuick.Templates as T
import Ostrelin

// The ring a control shows while it has keyboard focus from Tab.
Rectangle {
    property Item target
    objectName: "focusRing"
    property real gap: 3
    anchors.fill: parent
    anchors.margins: -gap
    radius: Math.max(0, ((parent as Rectangle)?.radius ?? 0) + gap)
    color: "transparent"
    border.width: 2
    border.color: Theme.accent
    // Buttons and delegates are controls; the search field says its own visualFocus.
    visible: target !== null && ((target as T.Control)?.visualFocus ?? target["visualFocus"]) === true
}
