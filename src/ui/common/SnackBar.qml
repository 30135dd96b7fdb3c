import QtQuick
import QtQuick.Templates as T
import Ostrelin

// Floating transient messages, shown one after the other, above every dialog: a message said
// while a dialog is open (a key copied from it) is read over its veil, not under it. A message
// stands clear of the field in focus: when that field sits where the message would, the message
// goes above it (`clearance` is the distance its host keeps under it).
Item {
    id: bar
    property var queue: []
    property string current
    readonly property bool showing: layer.card.opacity > 0 && current.length > 0
    /// The distance from the host's bottom when nothing is in the way.
    property real baseMargin: 24
    // Set by place() alone, never bound: it moves with the field in focus.
    property real clearance: 24
    readonly property Item focused: Window.activeFocusItem
    onFocusedChanged: if (showing) place()

    function place() {
        let margin = baseMargin
        const host = bar.parent
        const field = bar.focused
        // A large focused item (a whole list) is not a field the message could cover.
        if (field && host && field.height < host.height / 3) {
            const top = field.mapToItem(host, 0, 0).y
            const wouldStart = host.height - baseMargin - layer.height
            if (top + field.height > wouldStart - 8 && top < host.height)
                margin = Math.max(baseMargin, host.height - top + 8)
        }
        clearance = margin
    }

    function show(text) {
        queue = queue.concat([text])
        if (!showing)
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
        layer.card.opacity = 1
        hold.restart()
    }

    implicitHeight: layer.height

    Timer {
        id: hold
        interval: 4000
        onTriggered: fadeOut.start()
    }
    SequentialAnimation {
        id: fadeOut
        NumberAnimation { target: layer.card; property: "opacity"; to: 0; duration: Theme.animationMs }
        ScriptAction { script: bar.next() }
    }

    // Dialogs are popups; a popup of its own puts the message above them. It takes neither the
    // focus nor the keys and leaves presses around it alone, so the dialog under it keeps them. A
    // screen reader meets it as a dialog, named by its message.
    T.Dialog {
        id: layer
        title: bar.current
        parent: bar
        x: (bar.width - width) / 2
        y: 0
        z: 1000
        width: Math.min(bar.width, Math.max(240, message.implicitWidth + 40))
        height: message.implicitHeight + 28
        padding: 0
        modal: false
        dim: false
        focus: false
        closePolicy: T.Popup.NoAutoClose
        header: null
        footer: null
        visible: bar.showing
        background: null
        // Built at once and named, rather than deferred: the bar fades it and sizes by its text.
        contentItem: card
        readonly property Rectangle card: Rectangle {
            objectName: "snackBar"
            opacity: 0
            radius: Theme.snackRadius
            color: Theme.ink

            // A screen reader speaks each message as it shows.
            Announcement {
                objectName: "snackAnnouncement"
                active: bar.showing
                text: bar.current
            }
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
}
