import QtQuick
import Ostrelin

// A flat card: card colour, a one-point hairline border, corners of 20.
Rectangle {
    property real padding: 16
    color: Theme.card
    radius: Theme.cardRadius
    border.width: 1
    border.color: Theme.hairline
}
