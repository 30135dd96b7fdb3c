import QtQuick
import QtQuick.Controls.Basic
import Ostrelin

// The multi-line form of Field, scrolling once it is taller than its box.
ScrollView {
    id: scroll
    property alias text: area.text
    property alias placeholderText: area.placeholderText
    property alias area: area
    implicitHeight: 132
    clip: true
    ScrollBar.vertical: ThemedScrollBar {
        parent: scroll
        x: scroll.mirrored ? 0 : scroll.width - width
        y: scroll.topPadding
        height: scroll.availableHeight
    }
    ScrollBar.horizontal: ThemedScrollBar {
        parent: scroll
        x: scroll.leftPadding
        y: scroll.height - height
        width: scroll.availableWidth
    }

    function leave(event, forward) {
        const next = area.nextItemInFocusChain(forward)
        if (next && next !== area)
            next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
        event.accepted = true
    }

    TextArea {
        id: area
        focus: true
        wrapMode: TextArea.Wrap
        textFormat: TextEdit.PlainText
        leftPadding: 14
        rightPadding: 14
        topPadding: 12
        bottomPadding: 12
        font: Theme.body(15)
        color: Theme.ink
        placeholderTextColor: Theme.secondaryText
        selectionColor: Theme.faded(Theme.accent, 0.35)
        selectedTextColor: Theme.ink
        // Tab and Shift+Tab leave the field, as they leave every other control: a note has no use for
        // a tab character, and a keyboard user would be held in it.
        Keys.onTabPressed: event => scroll.leave(event, true)
        Keys.onBacktabPressed: event => scroll.leave(event, false)
        background: Rectangle {
            radius: Theme.fieldRadius
            color: Theme.card
            border.width: area.activeFocus ? 1.5 : 1
            border.color: area.activeFocus ? Theme.ink : Theme.controlBorder
        }
    }
}
