import QtQuick
import Ostrelin

// A MenuPopup filled from the entries a controller offers (maps of action, text, icon and
// destructive); picking one reports its action. Used for context menus and anchored menus.
MenuPopup {
    id: menu
    property var entries: []

    /// The user picked the entry whose action is `action`.
    signal picked(string action)

    Instantiator {
        model: menu.entries
        delegate: MenuEntry {
            required property var modelData
            objectName: "menuEntry_" + modelData.action
            text: modelData.text
            iconName: modelData.icon
            destructive: modelData.destructive === true
            onTriggered: menu.picked(modelData.action)
        }
        onObjectAdded: (index, entry) => menu.insertItem(index, entry)
        onObjectRemoved: (index, entry) => menu.removeItem(entry)
    }
}
