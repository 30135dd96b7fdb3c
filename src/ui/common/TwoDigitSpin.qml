import QtQuick
import Ostrelin

// A number from 0 to `to` in two digits: the arrow keys and the wheel step it round, typing
// replaces it.
FocusScope {
    id: spin
    property int value: 0
    property int to: 59
    activeFocusOnTab: true
    implicitWidth: 112
    implicitHeight: 64

    onValueChanged: input.text = twoDigits(value)

    function step(n) {
        value = (value + n + to + 1) % (to + 1)
    }
    function twoDigits(v) {
        return (v < 10 ? "0" : "") + v
    }

    Keys.onUpPressed: step(1)
    Keys.onDownPressed: step(-1)

    Rectangle {
        anchors.fill: parent
        radius: Theme.fieldRadius
        color: Theme.card
        border.width: spin.activeFocus ? 1.5 : 1
        border.color: spin.activeFocus ? Theme.ink : Theme.controlBorder
    }
    TextInput {
        id: input
        objectName: "spinInput"
        anchors.fill: parent
        anchors.rightMargin: 26
        focus: true
        Component.onCompleted: text = spin.twoDigits(spin.value)
        font: Theme.figure(30)
        color: Theme.ink
        horizontalAlignment: TextInput.AlignHCenter
        verticalAlignment: TextInput.AlignVCenter
        validator: IntValidator { bottom: 0; top: spin.to }
        inputMethodHints: Qt.ImhDigitsOnly
        maximumLength: 2
        selectByMouse: true
        selectionColor: Theme.faded(Theme.accent, 0.35)
        selectedTextColor: Theme.ink
        onActiveFocusChanged: if (activeFocus) selectAll()
        // What is typed counts when editing ends: Enter, Tab, or a click elsewhere.
        onEditingFinished: {
            const n = parseInt(text, 10)
            if (!isNaN(n) && n <= spin.to)
                spin.value = n
            text = spin.twoDigits(spin.value)
        }
    }
    Column {
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        Repeater {
            model: [1, -1]
            Text {
                required property int modelData
                width: 22
                height: 26
                text: modelData > 0 ? "\u25B4" : "\u25BE"
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: Theme.secondaryText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                MouseArea {
                    anchors.fill: parent
                    onClicked: spin.step(parent.modelData)
                }
            }
        }
    }
    WheelHandler {
        onWheel: event => spin.step(event.angleDelta.y > 0 ? 1 : -1)
    }
}
