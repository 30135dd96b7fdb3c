import QtQuick
import Ostrelin

// What a screen reader announces when it appears: an alert that carries `text`. Readers speak an
// alert as it is shown, so each new text shows it anew; Qt Quick gives no other way to announce.
Item {
    id: announcement
    property string text
    /// Whether the text is on screen; the alert shows only then.
    property bool active: true

    visible: false
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text

    function raise() {
        visible = false
        if (active && text.length > 0)
            again.restart()
    }
    // Shown again on the next turn of the event loop, so that the reader sees a new appearance.
    Timer {
        id: again
        interval: 0
        onTriggered: announcement.visible = announcement.active && announcement.text.length > 0
    }
    onTextChanged: raise()
    onActiveChanged: raise()
    Component.onCompleted: raise()
}
