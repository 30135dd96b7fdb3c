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
        background: Rectangle {
            radius: Theme.fieldRadius
            color: Theme.card
            border.width: area.activeFocus ? 1.5 : 1
            border.color: area.activeFocus ? Theme.ink : Theme.controlBorder
        }
    }
}
