import QtQuick
import QtQuick.Templates as T
import Ostrelin

// What every push button of the set shares: Tab focus, Space and Enter, hover, and an accessible
// name that defaults to the text. PillButton, IconButton, FlatButton and ChipButton build on it.
// A control's role comes from its template on this Qt (Accessible.role does not change it), so a
// single choice is a ChoiceChip instead.
T.AbstractButton {
    id: button
    /// A glyph shown as the button's icon (an icon image goes in icon.source instead).
    property string glyph
    /// A LineIcon by name, drawn instead of the glyph.
    property string iconName
    property string accessibleName: text
    /// The colour a transparent button's background takes while hovered or pressed.
    readonly property color hoverFill: down ? Theme.faded(Theme.ink, 0.12)
                                     : hovered ? Theme.raised : Theme.faded(Theme.raised, 0)

    focusPolicy: Qt.StrongFocus
    // A disabled button does not light up under the pointer as if it could be pressed.
    hoverEnabled: enabled
    Accessible.name: accessibleName
    // Where the name says more than the short text shown (a range "1h"), the shown text follows it.
    Accessible.description: accessibleName === text ? "" : text
    // Voice control and switch access press through the accessibility tree; the template's own
    // answer to that does nothing, so it does what a click does.
    Accessible.onPressAction: activate()
    Keys.onReturnPressed: activate()
    Keys.onEnterPressed: activate()

    /// What Space does, for Enter: a checkable button changes state, then reports the click.
    function activate() {
        if (checkable && !(checked && autoExclusive)) {
            toggle()
            toggled()
        }
        clicked()
    }
}
