import QtQuick
import Ostrelin

// A single-line search: the filled field of the set with a focus ring for Tab and Ctrl+F, and
// Escape that empties it (an empty one lets Escape go on to close the page).
Field {
    id: field
    property string accessibleName: placeholderText
    /// Keyboard focus the ring shows; a click into the field shows the ink border only.
    readonly property bool visualFocus: activeFocus
                                        && (focusReason === Qt.TabFocusReason
                                            || focusReason === Qt.BacktabFocusReason
                                            || focusReason === Qt.ShortcutFocusReason)

    Accessible.role: Accessible.EditableText
    Accessible.name: accessibleName
    inputMethodHints: Qt.ImhNoPredictiveText

    Keys.onShortcutOverride: event => event.accepted = event.key === Qt.Key_Escape && text.length > 0
    Keys.onEscapePressed: event => {
        if (text.length > 0) {
            clear()
            event.accepted = true
        } else {
            event.accepted = false
        }
    }

    FocusRing {
        target: field
        radius: Theme.fieldRadius + gap
    }
}
