import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Ostrelin

// The map card of the overview: header with the range chips and the expand button, the map and
// the ranked side list, the footer. `panel` holds the controller's texts and rows; in the enlarged
// view it is a copy taken when the view opened, while the pulses stay live.
Rectangle {
    id: card
    property var panel: ({})
    property MapShapes shapes: null
    // Said in place of the map when the shield's drawing cannot be shown; "" otherwise.
    property string unavailableText: ""
    property var pulses: []
    property string range
    property var ranges: []
    property bool expanded: false
    signal rangeChosen(string key)
    signal picked(string code)
    signal expandClicked()

    color: Theme.card
    radius: Theme.cardRadius
    border.width: 1
    border.color: Theme.hairline
    clip: true

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 1
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 14
            Layout.leftMargin: 18
            spacing: 6
            Heading {
                objectName: "mapTitle"
                Layout.fillWidth: true
                text: card.panel.title ?? ""
                textFormat: Text.PlainText
                font: Theme.heading(17)
                color: Theme.ink
                elide: Text.ElideRight
            }
            Row {
                spacing: 6
                Accessible.role: Accessible.Grouping
                Accessible.name: card.panel.rangesText ?? ""
            Repeater {
                model: card.expanded ? [] : card.ranges
                delegate: ChoiceChip {
                    required property var modelData
                    text: modelData.key
                    accessibleName: modelData.longLabel
                    checked: modelData.key === card.range
                    font: Theme.code(11, Font.Medium)
                    implicitHeight: 28
                    onClicked: {
                        checked = Qt.binding(() => modelData.key === card.range)
                        card.rangeChosen(modelData.key)
                    }
                }
            }
            }
            ExpandButton {
                objectName: "expandButton"
                open: card.expanded
                onClicked: card.expandClicked()
            }
        }
        Rectangle { Layout.fillWidth: true; height: 1; color: Theme.hairline }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0
            Item {
                id: mapArea
                Layout.fillWidth: true
                Layout.fillHeight: true
                Spinner {
                    anchors.centerIn: parent
                    running: card.shapes === null && card.unavailableText === ""
                }
                TextLabel {
                    objectName: "mapUnavailable"
                    visible: card.shapes === null && card.unavailableText !== ""
                    anchors.centerIn: parent
                    width: parent.width - 40
                    text: card.unavailableText
                    textFormat: Text.PlainText
                    font: Theme.body(15)
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
                WorldMap {
                    objectName: "worldMap"
                    visible: card.shapes !== null
                    anchors.centerIn: parent
                    width: Math.max(0, Math.min(mapArea.width - 24, (mapArea.height - 24) * aspectRatio))
                    height: width / aspectRatio
                    shapes: card.shapes
                    counts: card.panel.counts ?? ({})
                    pulses: card.pulses
                    selected: card.panel.selected ?? ""
                    pickable: !card.expanded
                    Accessible.role: Accessible.Graphic
                    Accessible.name: card.panel.title ?? ""
                    onPicked: code => card.picked(code)
                }
            }
            Rectangle {
                visible: !card.expanded
                Layout.fillHeight: true
                width: 1
                color: Theme.hairline
            }
            Item {
                visible: !card.expanded
                Layout.preferredWidth: 250
                Layout.fillHeight: true
                TextLabel {
                    visible: card.panel.empty ?? false
                    anchors.fill: parent
                    anchors.margins: 16
                    text: card.panel.emptyText ?? ""
                    textFormat: Text.PlainText
                    font: Theme.body(13.5)
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                ListView {
                    id: sideList
                    // The control with the keyboard focus is scrolled into view.
                    FocusInView { flickable: sideList }
                    objectName: "mapSideList"
                    Accessible.role: Accessible.List
                    Accessible.name: card.panel.title ?? ""
                    anchors.fill: parent
                    clip: true
                    // Rows are kept by position, so a reload that keeps the count keeps them and their focus.
                    model: card.panel.rows?.length ?? 0
                    boundsBehavior: Flickable.StopAtBounds
                    T.ScrollBar.vertical: ThemedScrollBar {}
                    delegate: CountryRow {
                        required property int index
                        entry: card.panel.rows[index]
                        width: ListView.view.width
                        indentBar: true
                        onClicked: card.picked(entry.code)
                        Rectangle {
                            anchors.bottom: parent.bottom
                            width: parent.width
                            height: 1
                            color: Theme.hairline
                        }
                    }
                }
            }
        }
        Rectangle { Layout.fillWidth: true; height: 1; color: Theme.hairline }

        Item {
            id: footerRow
            Layout.fillWidth: true
            Layout.margins: 10
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            implicitHeight: Math.max(footerLeft.implicitHeight, footerRight.implicitHeight)
            // The source note takes three times the room of the range note; both wrap in their room.
            TextLabel {
                id: footerLeft
                objectName: "mapFooter"
                width: (footerRow.width - 12) / 4
                text: card.panel.footer ?? ""
                textFormat: Text.PlainText
                font: Theme.body(12)
                color: Theme.secondaryText
                wrapMode: Text.Wrap
            }
            TextLabel {
                id: footerRight
                objectName: "mapFooterSource"
                x: footerLeft.width + 12
                width: footerRow.width - x
                text: card.panel.footerSource ?? ""
                textFormat: Text.PlainText
                font: Theme.body(12)
                color: Theme.secondaryText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignRight
            }
        }
    }
}
