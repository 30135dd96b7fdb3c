import QtQuick
import QtQuick.Templates as T
import Ostrelin

// One choice of a group where only one can be chosen (a range, a status): a chip that a screen
// reader reads as a radio button of its group. The owner binds `checked` and changes it on
// `clicked`. Tab focus, Enter and an accessible press work as on every button of the set.
T.RadioButton {
    id: chip
    property string accessibleName: text
    readonly property color hoverFill: down ? Theme.faded(Theme.ink, 0.12)
                                     : hovered ? Theme.raised : Theme.faded(Theme.raised, 0)

    implicitHeight: 32
    implicitWidth: contentItem.implicitWidth + 28
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    font: Theme.body(13.5, Font.Medium)
    Accessible.name: accessibleName
    // Where the name says more than the short text shown (a range "1h"), the shown text follows it.
    Accessible.description: accessibleName === text ? "" : text
    Accessible.onPressAction: choose()
    Keys.onReturnPressed: choose()
    Keys.onEnterPressed: choose()

    /// What a click does: the choice is taken, then reported.
    function choose() {
        if (!checked) {
            toggle()
            toggled()
        }
        clicked()
    }

    indicator: null
    background: ChipFill {
        control: chip
        chosen: chip.checked
        hoverFill: chip.hoverFill
    }
    contentItem: Text {
        text: chip.text
        textFormat: Text.PlainText
        font: chip.font
        color: chip.checked ? Theme.background : Theme.ink
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
