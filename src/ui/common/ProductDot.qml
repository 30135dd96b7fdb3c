import QtQuick
import Ostrelin

// Blue for a Skerra account, red for a shield.
Rectangle {
    property bool cloud: false
    width: 8
    height: 8
    radius: 4
    color: cloud ? Theme.blue : Theme.red
}
