import QtQuick
import QtQuick.Templates as T
import Ostrelin

// A row of exclusive choices in one hairline pill; the chosen one is filled. Tab enters the row,
// Left and Right move between the choices. The owner binds `currentIndex` to its state and
// changes that state on `activated`: the row never writes over the binding.
FocusScope {
    id: segmented
    /// The texts of the choices, in order.
    property var options: []
    property int currentIndex: 0
    property string accessibleName

    /// The user picked choice `index`.
    signal activated(int index)

    implicitWidth: row.implicitWidth + 4
    implicitHeight: 36
    activeFocusOnTab: true
    Accessible.role: Accessible.Grouping
    Accessible.name: accessibleName

    /// Arrows choose as they move, as radio buttons do.
    function step(delta) {
        const next = Math.max(0, Math.min(options.length - 1, currentIndex + delta))
        if (next === currentIndex)
            return
        activated(next)
        choices.itemAt(next).forceActiveFocus(Qt.TabFocusReason)
    }

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: "transparent"
        border.width: 1
        border.color: Theme.controlBorder
    }
    Row {
        id: row
        anchors.fill: parent
        anchors.margins: 2
        Repeater {
            id: choices
            model: segmented.options
            delegate: ChoiceChip {
                id: choice
                required property int index
                required property string modelData
                text: modelData
                checked: index === segmented.currentIndex
                focus: checked
                height: row.height
                implicitWidth: contentItem.implicitWidth + 28
                font: Theme.body(13.5, Font.Medium)
                Keys.onLeftPressed: segmented.step(-1)
                Keys.onRightPressed: segmented.step(1)
                // The chosen one stays chosen when pressed again.
                autoExclusive: true
                onClicked: segmented.activated(index)

                background: Rectangle {
                    radius: height / 2
                    color: choice.checked ? Theme.ink : choice.hoverFill
                    FocusRing { target: choice }
                }
                contentItem: Text {
                    text: choice.text
                    textFormat: Text.PlainText
                    font: choice.font
                    color: choice.checked ? Theme.background : Theme.ink
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
    }
}
