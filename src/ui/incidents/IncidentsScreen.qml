import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Ostrelin

// The incidents of one register: integrity, filters and tiles in a list that makes rows only for
// what is on screen; the CSV export and "Nouvel incident". A page, or embedded in the shield screen.
Item {
    id: page
    property QtObject controller: null
    readonly property string title: (controller?.embedded ?? false) ? "" : (controller?.title ?? "")
    readonly property bool embedded: controller?.embedded ?? false

    Rectangle {
        anchors.fill: parent
        visible: !page.embedded
        color: Theme.background
    }

    ListView {
        id: list
        objectName: "incidentList"
        anchors.fill: parent
        anchors.leftMargin: Math.max(16, (parent.width - contentWidthLimit) / 2)
        anchors.rightMargin: anchors.leftMargin
        readonly property real contentWidthLimit: page.embedded ? 1100 : 760
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: page.controller?.incidents ?? null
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
                visible: !page.embedded || (page.controller?.registerShown ?? false)
                Item { Layout.fillWidth: true }
                IconButton {
                    objectName: "shareButton"
                    padding: 10
                    contentItem: LineIcon { name: "open"; size: 20 }
                    accessibleName: page.controller?.shareText ?? ""
                    enabled: page.controller?.exportEnabled ?? false
                    onClicked: page.controller?.exportCsv(true)
                }
                IconButton {
                    objectName: "copyButton"
                    padding: 10
                    contentItem: LineIcon { name: "copy"; size: 20 }
                    accessibleName: page.controller?.copyText ?? ""
                    enabled: page.controller?.exportEnabled ?? false
                    onClicked: page.controller?.exportCsv(false)
                }
            }
            Text {
                Layout.fillWidth: true
                visible: text.length > 0
                text: page.controller?.message ?? ""
                textFormat: Text.PlainText
                font: Theme.body(14.5)
                color: Theme.secondaryText
                wrapMode: Text.Wrap
            }
            Spinner {
                Layout.alignment: Qt.AlignHCenter
                visible: page.controller?.loading ?? false
                running: visible
            }
            ColumnLayout {
                Layout.fillWidth: true
                visible: page.controller?.registerShown ?? false
                spacing: 10
                Text {
                    Layout.fillWidth: true
                    text: page.controller?.integrityText ?? ""
                    textFormat: Text.PlainText
                    font: Theme.body(13.5, (page.controller?.intact ?? true) ? Font.Normal : Font.DemiBold)
                    color: (page.controller?.intact ?? true) ? Theme.green : Theme.red
                    wrapMode: Text.Wrap
                }
                Text {
                    Layout.fillWidth: true
                    text: page.controller?.autoText ?? ""
                    textFormat: Text.PlainText
                    font: Theme.body(13.5)
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                }
                Segmented {
                    options: page.controller?.statusLabels ?? []
                    currentIndex: page.controller?.statusIndex ?? 0
                    accessibleName: page.controller?.title ?? ""
                    onActivated: index => page.controller?.setStatusIndex(index)
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    Repeater {
                        model: page.controller?.kindChips ?? []
                        delegate: ChipButton {
                            required property var modelData
                            text: modelData.label
                            checked: modelData.selected
                            onClicked: page.controller?.toggleKind(modelData.value)
                        }
                    }
                }
                Text {
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: page.controller?.emptyText ?? ""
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
            onClicked: page.controller?.open(index)
        }
    }

    PillButton {
        objectName: "newIncident"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        visible: page.controller?.registerShown ?? false
        kind: "filled"
        text: "+  " + (page.controller?.newText ?? "")
        accessibleName: page.controller?.newText ?? ""
        onClicked: page.controller?.openNew()
    }
}
