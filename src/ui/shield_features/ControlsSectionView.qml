import QtQuick
import QtQuick.Layouts
import Ostrelin

// The cards of a shield's optional features, each only while its controller exists, 12 apart.
ColumnLayout {
    id: view
    property QtObject section: null
    spacing: 12

    IncidentsCardView {
        Layout.fillWidth: true
        visible: card !== null
        card: view.section?.incidents ?? null
    }
    ApprovalsCardView {
        Layout.fillWidth: true
        visible: card !== null
        card: view.section?.approvals ?? null
    }
    IssuerCardView {
        Layout.fillWidth: true
        visible: card !== null
        card: view.section?.issuer ?? null
    }
    InternalNetsCardView {
        Layout.fillWidth: true
        visible: card !== null
        card: view.section?.internal ?? null
    }
}
