import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Ostrelin

// The map tab of the narrow layout: range selector, the tinted map in a card, its caption and the
// ranked countries; side by side when the window is 900 to 1400 wide. Pulling down reloads.
Item {
    id: root
    property QtObject screen: null

    MapTab {
        id: tab
        screen: root.screen
    }
    readonly property bool twoColumns: tab.twoColumns(root.Window.width)
    readonly property bool mapKnown: tab.shapes !== null || tab.mapUnavailableText !== ""
    readonly property bool ready: root.mapKnown && (tab.poll?.ready ?? false)

    PanelState {
        anchors.fill: parent
        poll: tab.poll
        waiting: !root.mapKnown
    }
    TextLabel {
        objectName: "geoDisabled"
        visible: root.ready && !tab.geoEnabled
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 480)
        text: tab.disabledText
        textFormat: Text.PlainText
        font: Theme.body(15)
        color: Theme.secondaryText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }

    Flickable {
        id: flick
        // The control with the keyboard focus is scrolled into view.
        FocusInView { flickable: flick }
        objectName: "mapTabContent"
        visible: root.ready && tab.geoEnabled
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.implicitHeight + 40
        clip: true
        T.ScrollBar.vertical: ThemedScrollBar {}
        onDragEnded: if (contentY < -64) tab.poll.refresh()

        ColumnLayout {
            id: content
            x: 20
            y: 16
            width: flick.width - 40
            spacing: 14

            Segmented {
                objectName: "rangeSelector"
                accessibleName: tab.rangesText
                Layout.preferredWidth: root.twoColumns ? 420 : content.width
                options: Array.from(tab.ranges, r => r.label)
                currentIndex: Array.from(tab.ranges).findIndex(r => r.selected)
                onActivated: index => tab.setRange(tab.ranges[index].key)
            }
            GridLayout {
                Layout.fillWidth: true
                columns: root.twoColumns ? 2 : 1
                columnSpacing: 16
                rowSpacing: 14
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: root.twoColumns ? 3 : 1
                    Layout.alignment: Qt.AlignTop
                    spacing: 10
                    Card {
                        Layout.fillWidth: true
                        implicitHeight: tab.shapes !== null ? map.height + 24 : unavailable.implicitHeight + 48
                        TextLabel {
                            id: unavailable
                            objectName: "mapUnavailable"
                            visible: tab.shapes === null
                            anchors.centerIn: parent
                            width: parent.width - 40
                            text: tab.mapUnavailableText
                            textFormat: Text.PlainText
                            font: Theme.body(15)
                            color: Theme.secondaryText
                            wrapMode: Text.Wrap
                            horizontalAlignment: Text.AlignHCenter
                        }
                        WorldMap {
                            id: map
                            objectName: "worldMap"
                            visible: tab.shapes !== null
                            x: 12
                            y: 12
                            width: parent.width - 24
                            height: width / aspectRatio
                            shapes: tab.shapes
                            counts: tab.counts
                            pulses: root.screen?.pulses ?? []
                            selected: tab.selected
                            pickable: true
                            Accessible.role: Accessible.Graphic
                            onPicked: code => tab.pick(code)
                        }
                    }
                    TextLabel {
                        objectName: "mapCaption"
                        Layout.fillWidth: true
                        text: tab.caption
                        textFormat: Text.PlainText
                        font: Theme.body(12.5)
                        color: Theme.secondaryText
                        wrapMode: Text.Wrap
                    }
                }
                Item {
                    Layout.fillWidth: true
                    Layout.preferredWidth: root.twoColumns ? 2 : 1
                    Layout.alignment: Qt.AlignTop
                    implicitHeight: tab.countries.length > 0 ? list.implicitHeight : empty.implicitHeight
                    CountryList {
                        id: list
                        objectName: "countryList"
                        visible: tab.countries.length > 0
                        width: parent.width
                        rows: tab.countries
                        pickable: true
                        onPicked: code => tab.pick(code)
                    }
                    TextLabel {
                        id: empty
                        visible: tab.countries.length === 0
                        width: parent.width
                        text: tab.emptyText
                        textFormat: Text.PlainText
                        font: Theme.body(14)
                        color: Theme.secondaryText
                        wrapMode: Text.Wrap
                    }
                }
            }
        }
    }
}
