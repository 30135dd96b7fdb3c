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
    // The register shows once the panel has made its controller.
    Loader {
        anchors.fill: parent
        active: panel.screen !== null
        sourceComponent: IncidentsScreen {
            controller: panel.screen
        }
    }
}
