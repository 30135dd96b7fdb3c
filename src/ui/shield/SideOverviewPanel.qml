import QtQuick
import QtQuick.Layouts
import Ostrelin

// The overview section of the wide layout: the mode line, the update card, six figures and the map
// panel (or the text saying that countries are switched off on this shield).
Item {
    id: root
    property QtObject screen: null

    SideOverview {
        id: side
        screen: root.screen
    }
    readonly property bool ready: side.poll?.ready ?? false

    PanelState {
        anchors.fill: parent
        poll: side.poll
    }

    ColumnLayout {
        objectName: "overviewContent"
        visible: root.ready
        anchors.fill: parent
        anchors.bottomMargin: 20
        spacing: 14

        TextLabel {
            objectName: "modeLine"
            Layout.fillWidth: true
            text: side.modeLine
            textFormat: Text.PlainText
            font: Theme.body(14)
            color: Theme.secondaryText
            elide: Text.ElideRight
        }
        Card {
            objectName: "updateCard"
            visible: side.updateAvailable
            Layout.fillWidth: true
            implicitHeight: updateRow.implicitHeight + 28
            RowLayout {
                id: updateRow
                anchors.fill: parent
                anchors.margins: 14
                spacing: 12
                TextLabel {
                    text: "\u21bb"
                    textFormat: Text.PlainText
                    font.pixelSize: 22
                    color: Theme.readable(Theme.amber)
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    TextLabel {
                        Layout.fillWidth: true
                        text: side.updateTitle
                        textFormat: Text.PlainText
                        font: Theme.body(15, Font.DemiBold)
                        color: Theme.ink
                        elide: Text.ElideRight
                    }
                    TextLabel {
                        Layout.fillWidth: true
                        text: side.updateText
                        textFormat: Text.PlainText
                        font: Theme.body(13.5)
                        color: Theme.secondaryText
                        elide: Text.ElideRight
                    }
                }
            }
        }
        RowLayout {
            objectName: "tiles"
            Layout.fillWidth: true
            spacing: 10
            Repeater {
                model: side.tiles.length
                delegate: Stat {
                    required property int index
                    readonly property var modelData: side.tiles[index]
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.preferredHeight: 104
                    label: modelData.label
                    value: modelData.value
                    valueColor: modelData.tinted ? modelData.color : Theme.ink
                    valueSize: 26
                }
            }
        }
        MapPanel {
            objectName: "mapPanel"
            visible: side.geoEnabled
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 260
            panel: side.panel
            shapes: side.shapes
            unavailableText: side.mapUnavailableText
            pulses: root.screen?.pulses ?? []
            range: side.range
            ranges: side.ranges
            onRangeChosen: key => side.setRange(key)
            onPicked: code => side.pick(code)
            onExpandClicked: large.openLarge(largeMap, { "panel": side.panel })
        }
        Card {
            visible: !side.geoEnabled
            Layout.fillWidth: true
            Layout.fillHeight: true
            TextLabel {
                objectName: "geoDisabled"
                anchors.centerIn: parent
                width: parent.width - 40
                text: side.disabledText
                textFormat: Text.PlainText
                font: Theme.body(15)
                color: Theme.secondaryText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }

    LargeDialog { id: large }
    Component {
        id: largeMap
        MapPanel {
            expanded: true
            shapes: side.shapes
            unavailableText: side.mapUnavailableText
            pulses: root.screen?.pulses ?? []
            range: side.range
            onExpandClicked: large.close()
        }
    }
}
