import QtQuick
import Ostrelin

// The first page until the home screen takes its place.
FocusScope {
    // The home screen that takes this place binds to its controller.
    property QtObject controller: null
    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }
    Logo {
        objectName: "logo"
        anchors.centerIn: parent
        size: 44
    }
}
