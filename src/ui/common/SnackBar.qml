import QtQuick
import Ostrelin

// Floating transient messages, shown one after the other. A message stands clear of the field in
// focus: when that field sits where the message would, the message goes above it (`clearance` is the
// distance its host keeps under it).
Item {
    id: bar
    property var queue: []
    property string current
    /// The distance from the host's bottom when nothing is in the way.
    property real baseMargin: 24
    property real clearance: baseMargin
    readonly property Item focused: Window.activeFocusItem
    onFocusedChanged: if (card.visible) place()

    function place() {
        let margin = baseMargin
        const host = bar.parent
        const field = bar.focused
        // A large focused item (a whole list) is not a field the message could cover.
        if (field && host && field.height < host.height / 3) {
            const top = field.mapToItem(host, 0, 0).y
            const wouldStart = host.height - baseMargin - card.height
            if (top + field.height > wouldStart - 8 && top < host.height)
                margin = Math.max(baseMargin, host.height - top + 8)
        }
        clearance = margin
    }

    function show(text) {
        queue = queue.concat([text])
        if (!card.visible)
            next()
    }
    function next() {
        if (queue.length === 0) {
            current = ""
            return
        }
        current = queue[0]
        queue = queue.slice(1)
        place()
        card.opacity = 1
        hold.restart()
    }

    implicitHeight: card.height

    Timer {
        id: hold
        interval: 4000
        onTriggered: fadeOut.start()
    }
    SequentialAnimation {
        id: fadeOut
        NumberAnimation { target: card; property: "opacity"; to: 0; duration: Theme.animationMs }
        ScriptAction { script: bar.next() }
    }

    Rectangle {
        id: card
        objectName: "snackBar"
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(bar.width, Math.max(240, message.implicitWidth + 40))
        height: message.implicitHeight + 28
        visible: opacity > 0 && bar.current.length > 0
        opacity: 0
        radius: Theme.snackRadius
        color: Theme.ink

        Text {
            id: message
            objectName: "snackText"
            anchors.fill: parent
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            verticalAlignment: Text.AlignVCenter
            text: bar.current
            textFormat: Text.PlainText
            font: Theme.body(15)
            color: Theme.background
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
        }
        MouseArea {
            anchors.fill: parent
            onClicked: {
                hold.stop()
                fadeOut.start()
            }
        }
    }
}
