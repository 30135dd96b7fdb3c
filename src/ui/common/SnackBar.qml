import QtQuick
import Ostrelin

// Floating transient messages, shown one after the other.
Item {
    id: bar
    property var queue: []
    property string current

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

        // A screen reader speaks each message as it shows.
        Announcement {
            objectName: "snackAnnouncement"
            active: card.visible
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
