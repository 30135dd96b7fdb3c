import QtQuick
import Ostrelin

// What a polling panel shows before its first result: a spinner, or the failure text once a load
// has failed. `poll` is the panel's Poll (none while the panel is not attached).
Item {
    id: state
    property Poll poll: null
    /// Something else the panel still waits for (its world map).
    property bool waiting: false
    readonly property bool ready: poll !== null && poll.ready && !waiting
    visible: !ready

    Spinner {
        anchors.centerIn: parent
        running: state.visible && !(state.poll?.failed ?? false)
    }
    TextLabel {
        objectName: "failureText"
        visible: state.poll?.failed ?? false
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 420)
        text: state.poll?.failureText ?? ""
        textFormat: Text.PlainText
        font: Theme.body(15)
        color: Theme.secondaryText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }
}
