import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Ostrelin

// The incidents of one register: integrity, filters and tiles in a list that makes rows only for
// what is on screen; the CSV export and "Nouvel incident". A page, or embedded in the shield screen.
Item {
    id: page
    required property IncidentsScreenController controller
    readonly property string title: controller.embedded ? "" : controller.title
    readonly property bool embedded: controller.embedded

    Rectangle {
        anchors.fill: parent
        visible: !page.embedded
        color: Theme.background
    }

    ListView {
        id: list
        // The control with the keyboard focus is scrolled into view.
        FocusInView { flickable: list }
        objectName: "incidentList"
        anchors.fill: parent
        anchors.leftMargin: Math.max(16, (parent.width - contentWidthLimit) / 2)
        anchors.rightMargin: anchors.leftMargin
        readonly property real contentWidthLimit: page.embedded ? 1100 : 760
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: page.controller.incidents
        spacing: 2
        T.ScrollBar.vertical: ThemedScrollBar {}
        // Room under the last row for the floating button.
        footer: Item { width: 1; height: 96 }

        header: ColumnLayout {
            width: list.width
            spacing: 10

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 4
                visible: !page.embedded || page.controller.registerShown
                Item { Layout.fillWidth: true }
                IconButton {
                    objectName: "shareButton"
                    iconName: "open"
                    glyphSize: 20
                    accessibleName: page.controller.shareText
                    enabled: page.controller.exportEnabled
                    onClicked: page.controller.exportCsv(true)
                }
                IconButton {
                    objectName: "copyButton"
                    iconName: "copy"
                    glyphSize: 20
                    accessibleName: page.controller.copyText
                    enabled: page.controller.exportEnabled
                    onClicked: page.controller.exportCsv(false)
                }
            }
            TextLabel {
                Layout.fillWidth: true
                visible: text.length > 0
                text: page.controller.message
                textFormat: Text.PlainText
                font: Theme.body(14.5)
                color: Theme.secondaryText
                wrapMode: Text.Wrap
            }
            Spinner {
                Layout.alignment: Qt.AlignHCenter
                visible: page.controller.loading
                running: visible
            }
            ColumnLayout {
                Layout.fillWidth: true
                visible: page.controller.registerShown
                spacing: 10
                TextLabel {
                    Layout.fillWidth: true
                    text: page.controller.integrityText
                    textFormat: Text.PlainText
                    font: Theme.body(13.5, page.controller.intact ? Font.Normal : Font.DemiBold)
                    color: Theme.readable(page.controller.intact ? Theme.green : Theme.red)
                    wrapMode: Text.Wrap
                }
                TextLabel {
                    Layout.fillWidth: true
                    text: page.controller.autoText
                    textFormat: Text.PlainText
                    font: Theme.body(13.5)
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                }
                Segmented {
                    options: page.controller.statusLabels
                    currentIndex: page.controller.statusIndex
                    accessibleName: page.controller.title
                    onActivated: index => page.controller.setStatusIndex(index)
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    // One kind at a time (or none): radio buttons of a named group.
                    Accessible.role: Accessible.Grouping
                    Accessible.name: page.controller.kindsText
                    Repeater {
                        model: page.controller.kindChips
                        delegate: ChoiceChip {
                            required property var modelData
                            text: modelData.label
                            checked: modelData.selected
                            onClicked: page.controller.toggleKind(modelData.value)
                        }
                    }
                }
                TextLabel {
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: page.controller.emptyText
                    textFormat: Text.PlainText
                    font: Theme.body(14)
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                }
            }
        }

        delegate: IncidentTile {
            required property int index
            required property var model
            width: ListView.view.width
            tile: model
            onClicked: page.controller.open(index)
        }
    }

    PillButton {
        objectName: "newIncident"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        visible: page.controller.registerShown
        kind: "filled"
        text: "+  " + page.controller.newText
        accessibleName: page.controller.newText
        onClicked: page.controller.openNew()
    }
}
