import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Ostrelin

// The shield's "Résumé" tab: update notice, headline, the feature cards, six figures and the most
// active countries of the day. Its controller polls while the tab exists.
Item {
    id: view
    property QtObject shieldScreen: null

    SummaryPanel {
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
        objectName: "summaryScroll"
        anchors.fill: parent
        visible: panel.loaded
        contentHeight: column.implicitHeight + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        T.ScrollBar.vertical: ThemedScrollBar {}

        ColumnLayout {
            id: column
            x: Math.max(20, (flick.width - width) / 2)
            y: 20
            width: Math.min(flick.width - 40, 1100)
            spacing: 12

            Card {
                Layout.fillWidth: true
                visible: panel.updateShown
                implicitHeight: updateRow.implicitHeight + 32
                RowLayout {
                    id: updateRow
                    x: 16; y: 16
                    width: parent.width - 32
                    spacing: 12
                    TextLabel {
                        text: "\u21bb"
                        textFormat: Text.PlainText
                        font: Theme.body(22)
                        color: Theme.readable(Theme.amber)
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        TextLabel {
                            Layout.fillWidth: true
                            text: panel.updateTitle
                            textFormat: Text.PlainText
                            font: Theme.body(15, Font.DemiBold)
                            color: Theme.ink
                            wrapMode: Text.Wrap
                        }
                        TextLabel {
                            Layout.fillWidth: true
                            text: panel.updateSubtitle
                            textFormat: Text.PlainText
                            font: Theme.body(13.5)
                            color: Theme.secondaryText
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }
            Heading {
                objectName: "headline"
                Layout.fillWidth: true
                text: panel.headline
                textFormat: Text.PlainText
                font: Theme.heading(24)
                color: Theme.ink
                wrapMode: Text.Wrap
            }
            TextLabel {
                Layout.fillWidth: true
                text: panel.sinceLine
                textFormat: Text.PlainText
                font: Theme.label(11)
                color: Theme.secondaryText
                elide: Text.ElideRight
            }
            ControlsSectionView {
                Layout.fillWidth: true
                visible: panel.sectionShown
                section: panel.section
            }
            GridLayout {
                Layout.fillWidth: true
                columns: Math.max(2, Math.min(6, Math.floor((column.width + 10) / 170)))
                columnSpacing: 10
                rowSpacing: 10
                Repeater {
                    model: panel.tiles.length
                    // A long label ("Bannissements actifs") takes a second line rather than being cut;
                    // the tiles of a row keep one height.
                    delegate: Stat {
                        required property int index
                        readonly property var modelData: panel.tiles[index]
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        Layout.preferredWidth: 160
                        labelLines: 2
                        label: modelData.label
                        value: modelData.value
                        valueColor: modelData.accent ? modelData.color : Theme.ink
                    }
                }
            }
            Eyebrow {
                Layout.topMargin: 8
                text: panel.countriesTitle
            }
            TextLabel {
                visible: panel.countries.length === 0
                text: panel.noCountriesText
                textFormat: Text.PlainText
                font: Theme.body(14)
                color: Theme.secondaryText
            }
            CountryList {
                objectName: "summaryCountries"
                Layout.fillWidth: true
                visible: panel.countries.length > 0
                rows: panel.countries
            }
        }
    }
}
