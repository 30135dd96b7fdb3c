import QtQuick
import Ostrelin

// The first page until the home screen takes its place.
FocusScope {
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
