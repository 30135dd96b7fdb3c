import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Ostrelin

// The wide layout's "Admin et argent" entry: approvals, issuer check and internal networks.
Item {
    id: view
    property QtObject shieldScreen: null

    AdminMoneyPanel {
        id: panel
        shieldScreen: view.shieldScreen
    }

    Spinner {
        anchors.centerIn: parent
        running: visible
        visible: !panel.loaded && !panel.failed
    }
    TextLabel {
        anchors.centerIn: parent
        visible: panel.failed
        text: panel.failText
        textFormat: Text.PlainText
        font: Theme.body(15)
        color: Theme.secondaryText
    }
    Flickable {
        id: flick
        // The control with the keyboard focus is scrolled into view.
        FocusInView { flickable: flick }
        anchors.fill: parent
        visible: panel.loaded
        contentHeight: section.implicitHeight + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        T.ScrollBar.vertical: ThemedScrollBar {}
        ControlsSectionView {
            id: section
            width: Math.min(flick.width - 8, 900)
            section: panel.section
        }
    }
}
