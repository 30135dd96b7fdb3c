import QtQuick
import QtQuick.Templates as T
import Ostrelin

// A drop-down choice in the look of a Field: the current text and a chevron; the list opens
// on the card colour. `model` is a list of texts, or a list of objects named by `textRole`.
T.ComboBox {
    id: box
    property string accessibleName

    implicitWidth: Math.max(160, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Theme.buttonHeight
    leftPadding: 14
    rightPadding: 40
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    font: Theme.body(15)
    Accessible.name: accessibleName
    // Pressed through the accessibility tree, it opens its list as a click does.
    Accessible.onPressAction: popup.open()
    Keys.onReturnPressed: event => { if (!popup.visible) { popup.open(); event.accepted = true } else event.accepted = false }
    Keys.onEnterPressed: event => { if (!popup.visible) { popup.open(); event.accepted = true } else event.accepted = false }

    delegate: MenuEntry {
        required property int index
        required property var modelData
        width: ListView.view.width
        text: box.textRole && typeof modelData === "object" ? modelData[box.textRole] : modelData
        highlighted: box.highlightedIndex === index
        glyph: box.currentIndex === index ? "\u2713" : ""
    }
    indicator: Text {
        x: box.width - width - 16
        y: (box.height - height) / 2
        text: "\u25BE"
        textFormat: Text.PlainText
        font: Theme.body(14)
        color: Theme.secondaryText
    }
    contentItem: Text {
        text: box.displayText
        textFormat: Text.PlainText
        font: box.font
        color: Theme.ink
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        opacity: box.enabled ? 1 : 0.5
    }
    background: Rectangle {
        radius: Theme.fieldRadius
        color: box.hovered ? Theme.raised : Theme.card
        border.width: box.activeFocus ? 1.5 : 1
        border.color: box.activeFocus ? Theme.ink : Theme.controlBorder
        FocusRing { target: box }
    }
    popup: T.Popup {
        y: box.height + 4
        width: box.width
        implicitHeight: Math.min(contentItem.implicitHeight + topPadding + bottomPadding, 320)
        padding: 6
        contentItem: ListView {
            implicitHeight: contentHeight
            clip: true
            model: box.delegateModel
            currentIndex: box.highlightedIndex
            spacing: 2
            T.ScrollBar.vertical: ThemedScrollBar {}
        }
        background: Rectangle {
            radius: Theme.fieldRadius
            color: Theme.card
            border.width: 1
            border.color: Theme.hairline
        }
    }
}
