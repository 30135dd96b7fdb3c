import QtQuick
import QtQuick.Templates as T
import Ostrelin

// A context menu or a menu anchored to a button, on the card colour; arrows move between the
// entries, Enter picks, Escape closes. Fill it with MenuEntry items.
T.Menu {
    id: menu

    // As wide as the widest entry (the template alone keeps the background's width).
    readonly property real widestEntry: {
        let widest = 0
        for (let i = 0; i < count; ++i) {
            const entry = itemAt(i)
            if (entry)
                widest = Math.max(widest, entry.implicitWidth)
        }
        return widest
    }
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            widestEntry + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    padding: 6
    margins: 8
    overlap: 0
    font: Theme.body(14.5, Font.Medium)
    title: Host.menuLabel
    // The menu's title names it for a screen reader through the page that frames it (a menu's own
    // title names nothing on this Qt).
    onOpened: if (contentItem.parent) contentItem.parent["title"] = title
    delegate: MenuEntry {}

    contentItem: ListView {
        implicitHeight: contentHeight
        model: menu.contentModel
        interactive: Window.window ? contentHeight + menu.topPadding + menu.bottomPadding > menu.height : false
        clip: true
        currentIndex: menu.currentIndex
        spacing: 2
        T.ScrollBar.vertical: ThemedScrollBar {}
    }
    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 40
        radius: Theme.fieldRadius
        color: Theme.card
        border.width: 1
        border.color: Theme.hairline
    }
    T.Overlay.modal: Rectangle { color: Theme.faded("black", 0.2) }
    T.Overlay.modeless: Rectangle { color: "transparent" }
}
