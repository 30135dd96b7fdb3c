import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Ostrelin

// Opens a panel large: the window less 28 on each side, flat and transparent, over a 60 % black
// veil. Escape or a click on the veil closes it and returns to the screen.
//     LargeDialog { id: large }
//     ExpandButton { onClicked: large.openLarge(mapPanel) }
Popup {
    id: large
    property Component content
    property var contentProperties: ({})
    readonly property Item item: (contentItem as Loader).item as Item

    function openLarge(component, properties) {
        content = component
        contentProperties = properties || {}
        open()
    }

    parent: T.Overlay.overlay
    x: Theme.largeMargin
    y: Theme.largeMargin
    width: parent ? parent.width - 2 * Theme.largeMargin : 0
    height: parent ? parent.height - 2 * Theme.largeMargin : 0
    padding: 0
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    T.Overlay.modal: Rectangle { color: Theme.faded("black", Theme.veilOpacity) }
    background: Item {}

    contentItem: Loader {
        active: large.opened || large.visible
        focus: true
        sourceComponent: large.content
        onLoaded: {
            for (const key in large.contentProperties)
                item[key] = large.contentProperties[key]
        }
    }
}
