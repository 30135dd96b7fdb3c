import QtQuick
import QtQuick.Controls.Basic
import Ostrelin

// A filled single-line input: card colour, corners of 14, hairline border, ink border when focused.
TextField {
    id: field
    implicitHeight: Theme.buttonHeight
    leftPadding: 14
    rightPadding: 14
    font: Theme.body(15)
    color: Theme.ink
    placeholderTextColor: Theme.secondaryText
    selectionColor: Theme.faded(Theme.accent, 0.35)
    selectedTextColor: Theme.ink
    background: Rectangle {
        radius: Theme.fieldRadius
        color: Theme.card
        border.width: field.activeFocus ? 1.5 : 1
        border.color: field.activeFocus ? Theme.ink : Theme.controlBorder
    }
}
