import QtQuick
import Ostrelin

// The wide layout's "Incidents" entry: the shield's register, embedded.
Item {
    id: view
    property QtObject shieldScreen: null

    IncidentsPanel {
        id: panel
        shieldScreen: view.shieldScreen
    }
    IncidentsScreen {
        anchors.fill: parent
        controller: panel.screen
    }
}
